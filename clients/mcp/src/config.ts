// The server's configuration comes from the user alone: its command line
// and its environment. Nothing a model can call changes it.

export interface Config {
  /** Application identifiers the model may act on. */
  approved: string[];
  /** The helper binary; undefined means desktop-helper from PATH. */
  helperPath?: string;
}

export class UsageError extends Error {}

export const usage = `usage: desktop-helper-mcp [--approve ID]... [--helper PATH]

  --approve ID   let the model act on the application ID (repeatable; a
                 comma-separated list works too). See "list_apps" for ids.
  --helper PATH  the desktop-helper binary (default: desktop-helper on PATH)

Environment: DESKTOP_HELPER_APPROVE (comma- or space-separated ids, added
to --approve), DESKTOP_HELPER_PATH (as --helper).`;

function ids(text: string): string[] {
  return text.split(/[\s,]+/).filter(Boolean);
}

export function parseConfig(argv: string[], env: NodeJS.ProcessEnv): Config {
  const approved = ids(env.DESKTOP_HELPER_APPROVE ?? "");
  let helperPath = env.DESKTOP_HELPER_PATH || undefined;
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
    else throw new UsageError(`unknown argument ${arg}`);
  }
  return { approved: [...new Set(approved)], helperPath };
}
