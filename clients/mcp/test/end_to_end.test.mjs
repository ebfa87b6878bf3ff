// The MCP server end to end, through the SDK's own client over stdio,
// started the way a user configures it (npx desktop-helper-mcp --approve
// ...), on the private Xvfb session of scripts/test-clients.sh with the
// probe application logging what it receives.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { getDefaultEnvironment, StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = join(here, "..");
const probeId = "dev.desktophelper.Probe";
const skip = !process.env.DISPLAY || !process.env.PROBE_LOG ? "no desktop session (run scripts/test-clients.sh)" : false;

function probeEvents() {
  try {
    return readFileSync(process.env.PROBE_LOG, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

async function waitForProbe(predicate, ms = 3000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = probeEvents().find(predicate);
    if (found || Date.now() > deadline) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
}

const textOf = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("\n");
// A host reads the structured result; the model reads the text. Both must
// name the same screenshot.
function screenshotIdOf(result) {
  const id = result.structuredContent?.screenshot_id;
  assert.equal(id, /screenshot_id: (\S+)/.exec(textOf(result))?.[1], textOf(result));
  return id;
}

// The answered image's own size, from its PNG header.
function imageSize(result) {
  const png = Buffer.from(result.content.find((c) => c.type === "image").data, "base64");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

const screenshotTools = ["activate_app", "click", "drag", "move", "press_key", "screenshot", "scroll", "type_text", "zoom"];

function environment(extra = {}) {
  const env = { ...process.env, ...extra };
  if (process.env.DH_BINARY) env.DESKTOP_HELPER_PATH = process.env.DH_BINARY;
  return env;
}

describe("the MCP server's configuration", () => {
  it("refuses to start with an application that may never be controlled", () => {
    const run = spawnSync("npx", ["--no-install", "desktop-helper-mcp", "--approve", "org.keepassxc.KeePassXC"], {
      cwd: packageDir, env: environment(), input: "", encoding: "utf8", timeout: 30000,
    });
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, /approval list was refused/);
  });

  it("refuses an unknown argument", () => {
    const run = spawnSync("npx", ["--no-install", "desktop-helper-mcp", "--approve-all"], {
      cwd: packageDir, env: environment(), input: "", encoding: "utf8", timeout: 30000,
    });
    assert.equal(run.status, 2);
    assert.match(run.stderr, /unknown argument --approve-all/);
  });
});

// The binary named on the command line: a client's default environment
// has no DESKTOP_HELPER_PATH either.
const helperArgs = process.env.DH_BINARY ? ["--helper", process.env.DH_BINARY] : [];

describe("the MCP server started as MCP clients start it", { skip }, () => {
  it("without DISPLAY (the SDK's default environment) says what is missing and exits non-zero", async () => {
    const args = ["--no-install", "desktop-helper-mcp", "--approve", probeId, ...helperArgs];
    const run = spawnSync("npx", args, {
      cwd: packageDir, env: getDefaultEnvironment(), input: "", encoding: "utf8", timeout: 60000,
    });
    assert.equal(run.status, 1, run.stderr);
    assert.match(run.stderr, /missing: no DISPLAY/);
    assert.match(run.stderr, /missing: no session bus/);
    assert.match(run.stderr, /"env" block/);

    // Through the SDK's own transport, started the same way: the client
    // learns nothing but that the server went away.
    const client = new Client({ name: "desktop-helper-mcp-test", version: "0.1.0" });
    const transport = new StdioClientTransport({ command: "npx", args, cwd: packageDir, stderr: "pipe" });
    let said = "";
    transport.stderr?.on("data", (chunk) => (said += chunk));
    await assert.rejects(client.connect(transport));
    await client.close().catch(() => {});
    assert.match(said, /missing: no DISPLAY/);
  });

  it("with the env block of the README it serves", async () => {
    const client = new Client({ name: "desktop-helper-mcp-test", version: "0.1.0" });
    const transport = new StdioClientTransport({
      command: "npx",
      args: ["--no-install", "desktop-helper-mcp", "--approve", probeId, ...helperArgs],
      cwd: packageDir,
      env: {
        ...getDefaultEnvironment(),
        DISPLAY: process.env.DISPLAY,
        DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
      },
    });
    await client.connect(transport);
    try {
      const text = textOf(await client.callTool({ name: "list_apps", arguments: {} }));
      assert.match(text, new RegExp(`^${probeId.replaceAll(".", "\\.")}\\t.*\\tapproved$`, "m"));
    } finally {
      await client.close();
    }
  });
});

// A server on the test session, started with these arguments and extra
// environment, and an SDK client connected to it.
async function connectedClient(args, extraEnv) {
  const client = new Client({ name: "desktop-helper-mcp-test", version: "0.1.0" });
  const transport = new StdioClientTransport({
    command: "npx",
    args: ["--no-install", "desktop-helper-mcp", "--approve", probeId, ...args],
    cwd: packageDir,
    env: environment(extraEnv),
  });
  await client.connect(transport);
  return client;
}

describe("the MCP server with screenshot bounds in its configuration", { skip }, () => {
  let client;
  before(async () => {
    client = await connectedClient(["--max-pixels", "100000"], { DESKTOP_HELPER_MAX_SIDE: "720" });
  });
  after(async () => {
    await client?.close();
  });

  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.ok(!result.isError, textOf(result));
    return result;
  };
  const sizeOf = (result) => {
    const { width, height, app } = result.structuredContent;
    assert.equal(app, probeId);
    assert.deepEqual(imageSize(result), [width, height]);
    return [width, height];
  };
  // The display is 1920x1080: the 100000-pixel default is the tighter.
  const withinDefaults = ([w, h]) => w <= 720 && w * h <= 100000 && w * h > 90000;

  it("answers every screenshot within the defaults unless the call asks for its own", async () => {
    let result = await call("activate_app", { app: probeId });
    assert.ok(withinDefaults(sizeOf(result)), `${sizeOf(result)}`);
    result = await call("screenshot", { app: probeId, max_pixels: 2073600 });
    assert.deepEqual(sizeOf(result), [720, 405]);
    result = await call("screenshot", { app: probeId, max_side: 480, max_pixels: 2073600 });
    assert.deepEqual(sizeOf(result), [480, 270]);
    // Points are pixels of that 480-wide image: (200, 54) is the screen's (800, 216).
    result = await call("click", { screenshot_id: screenshotIdOf(result), x: 200, y: 54 });
    assert.ok(withinDefaults(sizeOf(result)), `${sizeOf(result)}`);
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "press"));
    result = await call("move", { screenshot_id: screenshotIdOf(result), x: 100, y: 100, max_side: 640, max_pixels: 2073600 });
    assert.deepEqual(sizeOf(result), [640, 360]);
    result = await call("zoom", { screenshot_id: screenshotIdOf(result), x: 0, y: 0, width: 640, height: 360 });
    assert.ok(withinDefaults(sizeOf(result)), `${sizeOf(result)}`);

    // The fresh screenshot a refusal brings is within the defaults too, and
    // structured for the host.
    const stale = await client.callTool({ name: "press_key", arguments: { screenshot_id: "6F1C2A3B-0000-4000-8000-000000000000", key: "end" } });
    assert.equal(stale.isError, true);
    assert.ok(withinDefaults(sizeOf(stale)), `${sizeOf(stale)}`);
    screenshotIdOf(stale);
  });
});

describe("the MCP server on the desktop", { skip }, () => {
  let client;
  before(async () => {
    // The display and session bus of the test session; the extra approval
    // from the environment is the user's too.
    client = await connectedClient([], { DESKTOP_HELPER_APPROVE: "org.example.AlsoApproved" });
  });
  after(async () => {
    await client?.close();
  });

  it("lists exactly the ten tools, none of which changes the approval list", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), [
      "activate_app", "click", "drag", "list_apps", "move", "press_key", "screenshot", "scroll", "type_text", "zoom",
    ]);
    // The one name whose meaning differs between tools is spelt out.
    const pressKey = tools.find((t) => t.name === "press_key");
    assert.match(pressKey.description, /"delete" is backspace/);
    // Every tool that answers a screenshot takes its bounds and says what
    // its structured result holds.
    for (const tool of tools.filter((t) => screenshotTools.includes(t.name))) {
      assert.ok(tool.inputSchema.properties.max_side && tool.inputSchema.properties.max_pixels, tool.name);
      assert.deepEqual(Object.keys(tool.outputSchema?.properties ?? {}).sort(), ["app", "height", "no_window", "screenshot_id", "width"], tool.name);
    }
    assert.equal(tools.find((t) => t.name === "list_apps").outputSchema, undefined);
  });

  it("says which tools only look and which act", async () => {
    const { tools } = await client.listTools();
    const hints = Object.fromEntries(tools.map((t) => [t.name, t.annotations ?? {}]));
    for (const name of ["list_apps", "screenshot", "zoom"]) assert.equal(hints[name].readOnlyHint, true, name);
    for (const name of ["click", "scroll", "type_text", "press_key"]) {
      assert.equal(hints[name].readOnlyHint, false, name);
      assert.equal(hints[name].destructiveHint, true, name);
    }
    assert.match(tools.find((t) => t.name === "screenshot").description, /black desktop.*scaled/);
  });

  it("lists the probe as approved", async () => {
    const text = textOf(await client.callTool({ name: "list_apps", arguments: {} }));
    assert.match(text, new RegExp(`^${probeId.replaceAll(".", "\\.")}\\t.*\\ttier full\\tapproved$`, "m"));
    const listed = /^Approved by the user: (.*)$/m.exec(text)?.[1].split(", ").sort();
    assert.deepEqual(listed, [probeId, "org.example.AlsoApproved"]);
  });

  it("takes a screenshot of the probe, clicks its entry and types into it", async () => {
    const shot = await client.callTool({ name: "activate_app", arguments: { app: probeId } });
    assert.ok(!shot.isError, textOf(shot));
    const image = shot.content.find((c) => c.type === "image");
    assert.equal(image.mimeType, "image/png");
    assert.ok(Buffer.from(image.data, "base64").subarray(0, 4).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47])));

    const clicked = await client.callTool({
      name: "click", arguments: { screenshot_id: screenshotIdOf(shot), x: 300, y: 130 },
    });
    assert.ok(!clicked.isError, textOf(clicked));
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "press"));

    const typed = await client.callTool({
      name: "type_text", arguments: { screenshot_id: screenshotIdOf(clicked), text: "via MCP" },
    });
    assert.ok(!typed.isError, textOf(typed));
    assert.ok(await waitForProbe((e) => e.event === "text" && e.field === "entry" && e.text.endsWith("via MCP")));

    // The click's screenshot is spent: the model is told to take a new one.
    const stale = await client.callTool({
      name: "press_key", arguments: { screenshot_id: screenshotIdOf(clicked), key: "return" },
    });
    assert.equal(stale.isError, true);
    assert.match(textOf(stale), /^Refused: stale_screenshot\. .*take a new screenshot/);
    // The refusal brings a fresh screenshot along: the model acts on it
    // without taking one first.
    assert.ok(stale.content.some((c) => c.type === "image"), textOf(stale));
    const pressed = await client.callTool({
      name: "press_key", arguments: { screenshot_id: screenshotIdOf(stale), key: "end" },
    });
    assert.ok(!pressed.isError, textOf(pressed));
  });

  it("hovers, drags and answers an unknown key name with the closest ones", async () => {
    let result = await client.callTool({ name: "screenshot", arguments: { app: probeId } });
    result = await client.callTool({
      name: "move", arguments: { screenshot_id: screenshotIdOf(result), x: 300, y: 300 },
    });
    assert.ok(!result.isError, textOf(result));
    result = await client.callTool({
      name: "drag", arguments: { screenshot_id: screenshotIdOf(result), x: 400, y: 130, to_x: 300, to_y: 130 },
    });
    assert.ok(!result.isError, textOf(result));
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "release"));
    const unknown = await client.callTool({
      name: "press_key", arguments: { screenshot_id: screenshotIdOf(result), key: "Retrun" },
    });
    assert.equal(unknown.isError, true);
    assert.match(textOf(unknown), /^Refused: invalid_request\. .*The closest key names: Return, /);
  });

  it("zooms into a region at the screen's own resolution, and clicks through the zoom", async () => {
    let result = await client.callTool({ name: "screenshot", arguments: { app: probeId, max_pixels: 500000 } });
    assert.ok(!result.isError, textOf(result));
    assert.match(textOf(result), /942x530 pixels/);
    // 94x53 pixels of the 942x530 image around the probe's entry: ~192x108 screen pixels.
    result = await client.callTool({
      name: "zoom", arguments: { screenshot_id: screenshotIdOf(result), x: 150, y: 50, width: 94, height: 53 },
    });
    assert.ok(!result.isError, textOf(result));
    const [, w, h] = /(\d+)x(\d+) pixels/.exec(textOf(result)).map(Number);
    assert.ok(w >= 191 && w <= 193 && h >= 108 && h <= 110, `${w}x${h}`);
    result = await client.callTool({
      name: "click", arguments: { screenshot_id: screenshotIdOf(result), x: 20, y: 20 },
    });
    assert.ok(!result.isError, textOf(result));
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "press"));
    // Outside the image: refused, with a fresh screenshot to go on with.
    const outside = await client.callTool({
      name: "zoom", arguments: { screenshot_id: screenshotIdOf(result), x: 1400, y: 0, width: 100, height: 10 },
    });
    assert.equal(outside.isError, true);
    assert.match(textOf(outside), /^Refused: out_of_bounds\./);
    assert.ok(outside.content.some((c) => c.type === "image"), textOf(outside));
  });

  it("refuses an application the user did not approve, saying what to do", async () => {
    const result = await client.callTool({ name: "screenshot", arguments: { app: "org.example.NotApproved" } });
    assert.equal(result.isError, true);
    assert.match(textOf(result), /^Refused: app_not_approved\. .*ask the user/);
    assert.equal(result.content.some((c) => c.type === "image"), false);
  });
});
