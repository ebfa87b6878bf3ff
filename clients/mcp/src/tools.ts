// The tools a model sees. Each maps onto one helper operation; refusals
// come back as tool errors that name the code and the next step.
import type { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import type { CallToolResult } from "@modelcontextprotocol/sdk/types.js";
import { z } from "zod";
import { DesktopHelper, DesktopHelperRefusal, type KeyName, type Screenshot } from "desktop-helper-client";

import { adviceFor } from "./advice.js";

const keyNames = [
  "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
  "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
  "=", "-", "]", "[", "'", ";", ",", "/", ".", "return", "tab", "space", "delete", "escape",
  "home", "pageUp", "forwardDelete", "end", "pageDown", "left", "right", "down", "up",
] as const satisfies readonly KeyName[];

const screenshotId = z
  .string()
  .describe("The screenshot_id of the latest screenshot (every action answers with a new one).");
const x = z.number().min(0).describe("Horizontal position in pixels of that screenshot.");
const y = z.number().min(0).describe("Vertical position in pixels of that screenshot.");
const app = z.string().min(1).describe("An application id as list_apps shows it.");

function screenshotResult(shot: Screenshot, what: string): CallToolResult {
  return {
    content: [
      { type: "image", data: shot.png.toString("base64"), mimeType: "image/png" },
      {
        type: "text",
        text:
          `${what}screenshot of ${shot.app}, ${shot.width}x${shot.height} pixels.\n` +
          `screenshot_id: ${shot.screenshotId}\n` +
          "Coordinates of the next action are pixels of this image; name this screenshot_id.",
      },
    ],
  };
}

// What each kind of tool does to the desktop, for clients that ask before
// running a tool (MCP tool annotations): looking changes nothing; input
// may change or destroy what the user has.
const looks = { readOnlyHint: true, destructiveHint: false, openWorldHint: false } as const;
const brings = { readOnlyHint: false, destructiveHint: false, idempotentHint: true, openWorldHint: false } as const;
const acts = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: false } as const;

function failure(error: unknown): CallToolResult {
  const text =
    error instanceof DesktopHelperRefusal
      ? `Refused: ${error.code}. ${adviceFor(error.code)}`
      : `The desktop helper failed (${error instanceof Error ? error.message : String(error)}). ` +
        "Ask the user to restart the MCP server.";
  return { isError: true, content: [{ type: "text", text }] };
}

export function registerTools(server: McpServer, helper: DesktopHelper, approved: readonly string[]): void {
  // One helper operation at a time: a model that calls tools in parallel
  // waits in line instead of meeting "busy".
  let queue: Promise<unknown> = Promise.resolve();
  const run = (work: () => Promise<CallToolResult>): Promise<CallToolResult> => {
    const next = queue.then(work, work).catch(failure);
    queue = next;
    return next;
  };
  // The application of the latest screenshot: a refused action is answered
  // with a fresh one of it, so the model needs no extra turn to look again.
  let latestApp: string | undefined;
  const shot = (what: string) => (s: Screenshot) => {
    latestApp = s.app;
    return screenshotResult(s, what);
  };
  const act = (action: () => Promise<Screenshot>, what: string) =>
    run(() => action().then(shot(what), (error) => refusedWithScreenshot(error)));
  // A refusal spends the latest screenshot; a new one is attached when the
  // application can still be captured (otherwise the refusal alone).
  const refusedWithScreenshot = async (error: unknown): Promise<CallToolResult> => {
    const refused = failure(error);
    if (!(error instanceof DesktopHelperRefusal) || latestApp === undefined) return refused;
    if (["busy", "cancelled", "permission_missing", "app_not_approved"].includes(error.code)) return refused;
    try {
      const fresh = screenshotResult(await helper.screenshot(latestApp), "After the refusal, a new ");
      return { isError: true, content: [...refused.content, ...fresh.content] };
    } catch {
      return refused;
    }
  };

  server.registerTool(
    "list_apps",
    {
      title: "List applications",
      description:
        "Lists the running applications with their ids, their tier (full: every action; click: left clicks and scrolling only; blocked: never) and whether the user approved them.",
      inputSchema: {},
      annotations: { title: "List applications", ...looks },
    },
    () =>
      run(async () => {
        const apps = await helper.apps();
        const lines = apps.map(
          (a) => `${a.bundleId}\t${a.name}\ttier ${a.tier}\t${approved.includes(a.bundleId) ? "approved" : "not approved"}`,
        );
        const text = lines.length ? lines.join("\n") : "No applications with windows are running.";
        return { content: [{ type: "text", text: `${text}\nApproved by the user: ${approved.join(", ") || "none"}` }] };
      }),
  );

  server.registerTool(
    "screenshot",
    {
      title: "Screenshot",
      description:
        "Takes a screenshot of one approved application: the image is the whole display with only that application's windows drawn where they are, on a black desktop (other applications' windows and the pointer never appear), scaled so its longer side is at most 1440 pixels. Coordinates of later actions are pixels of this image.",
      inputSchema: { app },
      annotations: { title: "Screenshot", ...looks },
    },
    ({ app }) => run(() => helper.screenshot(app).then(shot(""))),
  );

  server.registerTool(
    "activate_app",
    {
      title: "Activate application",
      description: "Brings an approved application to the front, launching it if needed, and answers with its screenshot.",
      inputSchema: { app },
      annotations: { title: "Activate application", ...brings },
    },
    ({ app }) => run(() => helper.activateApp(app).then(shot("Activated; "))),
  );

  server.registerTool(
    "click",
    {
      title: "Click",
      description: "Clicks at a point of the latest screenshot; answers with a new screenshot.",
      inputSchema: {
        screenshot_id: screenshotId,
        x,
        y,
        button: z.enum(["left", "right"]).optional().describe("Default left."),
        count: z.union([z.literal(1), z.literal(2)]).optional().describe("2 for a double click; default 1."),
      },
      annotations: acts,
    },
    ({ screenshot_id, x, y, button, count }) =>
      act(() => helper.click({ screenshotId: screenshot_id, x, y, button, count }), "Clicked; "),
  );

  server.registerTool(
    "scroll",
    {
      title: "Scroll",
      description: "Scrolls at a point of the latest screenshot by 1 to 10 lines; answers with a new screenshot.",
      inputSchema: {
        screenshot_id: screenshotId,
        x,
        y,
        direction: z.enum(["up", "down", "left", "right"]),
        amount: z.number().int().min(1).max(10).describe("Lines to scroll, 1 to 10."),
      },
      annotations: acts,
    },
    ({ screenshot_id, x, y, direction, amount }) =>
      act(() => helper.scroll({ screenshotId: screenshot_id, x, y, direction, amount }), "Scrolled; "),
  );

  server.registerTool(
    "type_text",
    {
      title: "Type text",
      description:
        "Types text into the focused field of the application of the latest screenshot (click the field first); answers with a new screenshot. Tab and line feed are the only control characters allowed.",
      inputSchema: {
        screenshot_id: screenshotId,
        text: z.string().min(1).max(500).describe("1 to 500 characters (UTF-16 units)."),
      },
      annotations: acts,
    },
    ({ screenshot_id, text }) =>
      act(() => helper.typeText({ screenshotId: screenshot_id, text }), "Typed; "),
  );

  server.registerTool(
    "press_key",
    {
      title: "Press key",
      description:
        "Presses one key, with modifiers held, in the application of the latest screenshot; answers with a new screenshot. Chords of the system or the desktop shell are refused.",
      inputSchema: {
        screenshot_id: screenshotId,
        key: z.enum(keyNames),
        modifiers: z
          .array(z.enum(["command", "shift", "option", "control"]))
          .max(3)
          .optional()
          .describe("command is the Super key and option is Alt."),
      },
      annotations: acts,
    },
    ({ screenshot_id, key, modifiers }) =>
      act(() => helper.pressKey({ screenshotId: screenshot_id, key, modifiers }), "Pressed; "),
  );
}
