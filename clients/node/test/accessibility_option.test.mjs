// The start option that asks for the accessibility permission, against a
// stand-in helper that logs the requests it gets (test/fake-helper.mjs).
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { DesktopHelper, DesktopHelperError } from "../dist/index.js";

const fake = fileURLToPath(new URL("./fake-helper.mjs", import.meta.url));

function sent(log) {
  if (!existsSync(log)) return [];
  return readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => {
    const { op, pane } = JSON.parse(line);
    return pane ? `${op} ${pane}` : op;
  });
}

describe("requestAccessibility", () => {
  const cases = [
    // [option, the switch as the session has it, requests at start, granted after]
    [undefined, "off", [], false],
    [true, "off", ["status", "requestPermission accessibility"], true],
    [true, "on", ["status"], true],
    // Refused by the desktop: the helper still starts; status() says so.
    [true, "stuck", ["status", "requestPermission accessibility"], false],
  ];
  for (const [requestAccessibility, session, requests, granted] of cases) {
    it(`${requestAccessibility ? "asks" : "does not ask"} with the switch ${session}`, async () => {
      const log = join(mkdtempSync(join(tmpdir(), "dh-node-")), "requests");
      const helper = await DesktopHelper.start({
        path: fake,
        env: { ...process.env, FAKE_LOG: log, FAKE_SWITCH: session },
        requestAccessibility,
      });
      try {
        assert.deepEqual(sent(log), requests);
        assert.equal((await helper.status()).accessibility, granted);
      } finally {
        await helper.close();
      }
    });
  }

  it("rejects start when the helper ends before it answers (exited, or its pipe broke)", async () => {
    await assert.rejects(DesktopHelper.start({ path: "/bin/true", requestAccessibility: true }), DesktopHelperError);
  });
});
