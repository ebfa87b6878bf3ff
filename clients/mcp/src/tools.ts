// The tools a model sees. Each maps onto one helper operation; refusals
// come back as tool errors that name the code and the next step.
import type { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import type { CallToolResult } from "@modelcontextprotocol/sdk/types.js";
import { z } from "zod";
import { DesktopHelper, DesktopHelperRefusal, type KeyName, type Screenshot, type Sized } from "desktop-helper-client";

import { adviceFor } from "./advice.js";
import { pixelRange, sideRange, type Config } from "./config.js";

// The key names a model is told of; the helper takes more spellings (X
// keysym, browser and pyautogui names) and answers an unknown one with the
// closest it knows.
const keyDescription =
  'A key: a-z (lower case), 0-9, = - ] [ \' ; , / . ` \\, return, tab, space, escape, home, end, ' +
  "pageUp, pageDown, left, right, up, down, insert, f1-f12, delete, forwardDelete. " +
  'NOTE: "delete" is BACKSPACE (deletes backwards); "forwardDelete" (or "Delete") deletes forwards. ' +
  'xdotool and browser names work too ("Return", "Enter", "Page_Up", "ArrowLeft", "F5", "BackSpace"), ' +
  'and modifiers may be joined with + ("ctrl+s", "ctrl+shift+Tab").';

const screenshotId = z
  .string()
  .describe("The screenshot_id of the latest screenshot (every action answers with a new one).");
const x = z.number().min(0).describe("Horizontal position in pixels of that screenshot.");
const y = z.number().min(0).describe("Vertical position in pixels of that screenshot.");
const app = z.string().min(1).describe("An application id as list_apps shows it.");
const settle = z
  .number()
  .int()
  .min(0)
  .max(10000)
  .optional()
  .describe(
    "Milliseconds to wait before the answering screenshot, for applications that draw late (a dialog that opens after the action); at least the default 300.",
  );

const modifierList = z
  .array(z.enum(["command", "shift", "option", "control", "ctrl", "alt", "super", "cmd"]))
  .max(3)
  .optional();
const modifierNames = "command (also super, cmd) is the Super key and option (also alt) is Alt; ctrl is control.";
const keyModifiers = modifierList.describe(modifierNames);
const clickModifiers = modifierList.describe(
  `Held around each click, e.g. ["shift"] or ["control"]; default none. ${modifierNames}`,
);
// The bounds of the answering screenshot, on every tool that answers one;
// the server's configuration gives the defaults.
function sizeInputs(defaults: Sized) {
  return {
    max_side: z
      .number()
      .int()
      .min(sideRange.min)
      .max(sideRange.max)
      .optional()
      .describe(
        `The image's longer side at most this many pixels (${sideRange.min} to ${sideRange.max}; default ${defaults.maxSide ?? sideRange.max}); smaller costs fewer tokens.`,
      ),
    max_pixels: z
      .number()
      .int()
      .min(pixelRange.min)
      .max(pixelRange.max)
      .optional()
      .describe(
        `The image's width times height at most this many pixels (${pixelRange.min} to ${pixelRange.max}${defaults.maxPixels ? `; default ${defaults.maxPixels}` : ""}); fewer pixels cost fewer tokens. With max_side the tighter bound holds.`,
      ),
  };
}

// What a host reads beside the image, without parsing the text.
const screenshotOutput = {
  screenshot_id: z.string().describe("The id later actions name."),
  app: z.string().describe("The application the screenshot shows."),
  width: z.number().int().describe("The image's width in pixels: coordinates of the next action are pixels of it."),
  height: z.number().int().describe("The image's height in pixels."),
  no_window: z
    .boolean()
    .optional()
    .describe("True when the action worked and closed the application's last window: there is no image and nothing to name."),
};

function screenshotResult(shot: Screenshot, what: string): CallToolResult {
  if (shot.noWindow) {
    // The action closed the application's last window (a dialog answered):
    // done, and nothing is left to look at or to name.
    return {
      structuredContent: { screenshot_id: "", app: shot.app, width: 0, height: 0, no_window: true },
      content: [
        {
          type: "text",
          text: `Done: ${shot.app} has no window any more, so there is no screenshot. Call activate_app to bring it back.`,
        },
      ],
    };
  }
  return {
    structuredContent: { screenshot_id: shot.screenshotId, app: shot.app, width: shot.width, height: shot.height },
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
      ? `Refused: ${error.code}. ${adviceFor(error.code)}` +
        (error.closest.length ? ` The closest key names: ${error.closest.join(", ")}.` : "") +
        (error.posted ? ` Part of the action had already gone out before the refusal: ${JSON.stringify(error.posted)}.` : "")
      : `The desktop helper failed (${error instanceof Error ? error.message : String(error)}). ` +
        "Ask the user to restart the MCP server.";
  return { isError: true, content: [{ type: "text", text }] };
}

export function registerTools(
  server: McpServer,
  helper: DesktopHelper,
  config: Pick<Config, "approved" | "maxSide" | "maxPixels">,
): void {
  const approved = config.approved;
  const defaults: Sized = { maxSide: config.maxSide, maxPixels: config.maxPixels };
  const sizes = sizeInputs(defaults);
  // The call's own bounds, else the server's.
  const sized = (call: { max_side?: number; max_pixels?: number }): Sized => ({
    maxSide: call.max_side ?? defaults.maxSide,
    maxPixels: call.max_pixels ?? defaults.maxPixels,
  });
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
      const fresh = screenshotResult(await helper.screenshot(latestApp, defaults), "After the refusal, a new ");
      return { isError: true, content: [...refused.content, ...fresh.content], structuredContent: fresh.structuredContent };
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
        "Takes a screenshot of one approved application: the image is the whole display with only that application's windows drawn where they are, on a black desktop (other applications' windows and the pointer never appear), scaled so its longer side is at most " +
        `${defaults.maxSide ?? sideRange.max} pixels (or max_side).` +
        " Coordinates of later actions are pixels of this image. Where another application's window lies over this application, the image may still show this application's pixels there (it never shows the other window), but a click there is refused (covered_window).",
      inputSchema: { app, ...sizes },
      outputSchema: screenshotOutput,
      annotations: { title: "Screenshot", ...looks },
    },
    ({ app, ...call }) => run(() => helper.screenshot(app, sized(call)).then(shot(""))),
  );

  server.registerTool(
    "zoom",
    {
      title: "Zoom",
      description:
        "Looks closer at a rectangle of the latest screenshot: captures that part of the screen afresh at the screen's own resolution (one image pixel per screen pixel, within 1440 pixels on the longer side, or max_side and max_pixels), drawn as a screenshot is. Answers with a new screenshot_id whose pixels map onto the rectangle only: a later click at (10, 10) of it lands 10 screen pixels right of and below the rectangle's corner.",
      inputSchema: {
        screenshot_id: screenshotId,
        x: x.describe("The rectangle's left edge in pixels of that screenshot."),
        y: y.describe("The rectangle's top edge in pixels of that screenshot."),
        width: z.number().int().min(1).describe("The rectangle's width in pixels of that screenshot; it must lie inside the image."),
        height: z.number().int().min(1).describe("The rectangle's height in pixels of that screenshot."),
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: { title: "Zoom", ...looks },
    },
    ({ screenshot_id, x, y, width, height, ...call }) =>
      act(
        () => helper.zoom({ screenshotId: screenshot_id, x, y, width, height, ...sized(call) }),
        "Zoomed; ",
      ),
  );

  server.registerTool(
    "activate_app",
    {
      title: "Activate application",
      description: "Brings an approved application to the front, launching it if needed, and answers with its screenshot.",
      inputSchema: { app, ...sizes },
      outputSchema: screenshotOutput,
      annotations: { title: "Activate application", ...brings },
    },
    ({ app, ...call }) => run(() => helper.activateApp(app, sized(call)).then(shot("Activated; "))),
  );

  server.registerTool(
    "click",
    {
      title: "Click",
      description:
        "Clicks at a point of the latest screenshot, with modifier keys held if asked (shift+click extends a selection, control+click adds to one); answers with a new screenshot. A modified click counts as typing (the keyboard focus must be in the application) and is refused when the window manager or another program has bound that combination.",
      inputSchema: {
        screenshot_id: screenshotId,
        x,
        y,
        button: z
          .enum(["left", "right", "middle"])
          .optional()
          .describe("Default left. middle pastes the selected text, so it counts as typing."),
        count: z
          .union([z.literal(1), z.literal(2), z.literal(3)])
          .optional()
          .describe("2 for a double click, 3 for a triple click (selects a line); default 1."),
        modifiers: clickModifiers,
        settle,
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, x, y, button, count, modifiers, settle, ...call }) =>
      act(
        () => helper.click({ screenshotId: screenshot_id, x, y, button, count, modifiers, settle, ...sized(call) }),
        "Clicked; ",
      ),
  );

  server.registerTool(
    "move",
    {
      title: "Move the pointer",
      description:
        "Moves the pointer onto a point of the latest screenshot without clicking (hover: menus, tooltips); answers with a new screenshot.",
      inputSchema: { screenshot_id: screenshotId, x, y, settle, ...sizes },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, x, y, settle, ...call }) =>
      act(() => helper.move({ screenshotId: screenshot_id, x, y, settle, ...sized(call) }), "Moved; "),
  );

  server.registerTool(
    "drag",
    {
      title: "Drag",
      description:
        "Presses the left button at (x, y), moves in a straight line to (to_x, to_y) and releases there: selecting text, moving a slider, dragging within the application. Every point of the way must be the application's own window; answers with a new screenshot.",
      inputSchema: {
        screenshot_id: screenshotId,
        x,
        y,
        to_x: z.number().min(0).describe("Horizontal position of the release, in pixels of that screenshot."),
        to_y: z.number().min(0).describe("Vertical position of the release, in pixels of that screenshot."),
        settle,
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, x, y, to_x, to_y, settle, ...call }) =>
      act(
        () => helper.drag({ screenshotId: screenshot_id, x, y, toX: to_x, toY: to_y, settle, ...sized(call) }),
        "Dragged; ",
      ),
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
        settle,
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, x, y, direction, amount, settle, ...call }) =>
      act(
        () => helper.scroll({ screenshotId: screenshot_id, x, y, direction, amount, settle, ...sized(call) }),
        "Scrolled; ",
      ),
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
        settle,
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, text, settle, ...call }) =>
      act(() => helper.typeText({ screenshotId: screenshot_id, text, settle, ...sized(call) }), "Typed; "),
  );

  server.registerTool(
    "press_key",
    {
      title: "Press key",
      description:
        'Presses one key, with modifiers held, in the application of the latest screenshot; answers with a new screenshot. Chords of the system or the desktop shell are refused. "delete" is backspace; use "forwardDelete" to delete forwards.',
      inputSchema: {
        screenshot_id: screenshotId,
        key: z.string().min(1).describe(keyDescription),
        modifiers: keyModifiers,
        settle,
        ...sizes,
      },
      outputSchema: screenshotOutput,
      annotations: acts,
    },
    ({ screenshot_id, key, modifiers, settle, ...call }) =>
      act(
        () => helper.pressKey({ screenshotId: screenshot_id, key: key as KeyName, modifiers, settle, ...sized(call) }),
        "Pressed; ",
      ),
  );
}
