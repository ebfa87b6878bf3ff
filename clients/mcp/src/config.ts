// The server's configuration comes from the user alone: its command line
// and its environment. Nothing a model can call changes it.

export interface Config {
  /** Application identifiers the model may act on. */
  approved: string[];
  /** The helper binary; undefined means desktop-helper from PATH. */
  helperPath?: string;
  /** Bounds of every screenshot a tool answers with, unless the tool's call names its own. */
  maxSide?: number;
  maxPixels?: number;
}

// The helper's own ranges: a value it would refuse on every call stops the
// server at start instead.
export const sideRange = { min: 64, max: 1440 };
export const pixelRange = { min: 4096, max: 2073600 };

export class UsageError extends Error {}

export const usage = `usage: desktop-helper-mcp [--approve ID]... [--helper PATH] [--max-side N] [--max-pixels N]

  --approve ID     let the model act on the application ID (repeatable; a
                   comma-separated list works too). See "list_apps" for ids.
  --helper PATH    the desktop-helper binary (default: desktop-helper on PATH)
  --max-side N     screenshots' longer side at most N pixels (64 to 1440;
                   default 1440) unless a tool call asks for its own
  --max-pixels N   screenshots' width times height at most N pixels (4096 to
                   2073600; default no bound) unless a tool call asks for its own

Environment: DESKTOP_HELPER_APPROVE (comma- or space-separated ids, added
to --approve), DESKTOP_HELPER_PATH (as --helper), DESKTOP_HELPER_MAX_SIDE
and DESKTOP_HELPER_MAX_PIXELS (as --max-side and --max-pixels; the
arguments win).`;

function ids(text: string): string[] {
  return text.split(/[\s,]+/).filter(Boolean);
}

// A whole number within the range, or undefined for an empty setting.
function bound(name: string, text: string | undefined, range: { min: number; max: number }): number | undefined {
  if (text === undefined || text === "") return undefined;
  const value = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(value >= range.min && value <= range.max)) {
    throw new UsageError(`${name} must be a whole number from ${range.min} to ${range.max}, not "${text}"`);
  }
  return value;
}

export function parseConfig(argv: string[], env: NodeJS.ProcessEnv): Config {
  const approved = ids(env.DESKTOP_HELPER_APPROVE ?? "");
  let helperPath = env.DESKTOP_HELPER_PATH || undefined;
  let maxSide = bound("DESKTOP_HELPER_MAX_SIDE", env.DESKTOP_HELPER_MAX_SIDE, sideRange);
  let maxPixels = bound("DESKTOP_HELPER_MAX_PIXELS", env.DESKTOP_HELPER_MAX_PIXELS, pixelRange);
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inline] = arg.startsWith("--") && arg.includes("=") ? [arg.slice(0, arg.indexOf("=")), arg.slice(arg.indexOf("=") + 1)] : [arg, undefined];
    const value = () => {
      const v = inline ?? argv[++i];
      if (v === undefined || v === "") throw new UsageError(`${flag} needs a value`);
      return v;
    };
    if (flag === "--approve") approved.push(...ids(value()));
    else if (flag === "--helper") helperPath = value();
    else if (flag === "--max-side") maxSide = bound(flag, value(), sideRange);
    else if (flag === "--max-pixels") maxPixels = bound(flag, value(), pixelRange);
    else throw new UsageError(`unknown argument ${arg}`);
  }
  return { approved: [...new Set(approved)], helperPath, maxSide, maxPixels };
}
