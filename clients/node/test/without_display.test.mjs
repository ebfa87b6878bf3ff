// The client against the real binary without any display: everything that
// does not need a desktop, including the failures of the process itself.
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";

import {
  DesktopHelper,
  DesktopHelperExited,
  DesktopHelperIOError,
  DesktopHelperRefusal,
  DesktopHelperUsageError,
} from "../dist/index.js";
import { binary, schemas, withoutDisplay } from "./support.mjs";

const start = () => DesktopHelper.start({ path: binary, env: withoutDisplay() });

async function refusal(promise) {
  const error = await promise.then(
    () => assert.fail("expected a refusal"),
    (e) => e,
  );
  assert.ok(error instanceof DesktopHelperRefusal, `not a refusal: ${error}`);
  return error;
}

describe("without a display", () => {
  it("answers status and requestPermission with results the schemas accept, and refuses apps", async () => {
    const helper = await start();
    try {
      assert.deepEqual(await helper.status(), { accessibility: false, screen: false });
      assert.deepEqual(await helper.requestPermission("screen"), { accessibility: false, screen: false });
      // Listing part of a desktop it cannot see would mislead the host.
      assert.equal((await refusal(helper.apps())).code, "permission_missing");
      for (const [op, fields] of [["status", {}], ["requestPermission", { pane: "accessibility" }]]) {
        const result = await helper.request(op, fields);
        assert.ok(schemas.response[op]({ id: 1, result }), `${op}: ${JSON.stringify(schemas.response[op].errors)}`);
      }
    } finally {
      await helper.close();
    }
  });

  it("turns refusals into errors carrying the code, the op and the id", async () => {
    const helper = await start();
    try {
      const cases = [
        [() => helper.screenshot("dev.desktophelper.Probe"), "screenshot", "app_not_approved"],
        [() => helper.setApproved(["LOCAL.VESK.DESKTOP"]), "setApproved", "invalid_approval"],
        [() => helper.setApproved(Array.from({ length: 31 }, (_, i) => `app.${i}`)), "setApproved", "invalid_approval"],
        [() => helper.click({ screenshotId: "6F1C2A3B-0000-4000-8000-000000000000", x: 1, y: 1 }), "click", "stale_screenshot"],
        [() => helper.move({ screenshotId: "6F1C2A3B-0000-4000-8000-000000000000", x: 1, y: 1 }), "move", "stale_screenshot"],
        [() => helper.drag({ screenshotId: "6F1C2A3B-0000-4000-8000-000000000000", x: 1, y: 1, toX: 5, toY: 5, settle: 1000 }), "drag", "stale_screenshot"],
        [() => helper.zoom({ screenshotId: "6F1C2A3B-0000-4000-8000-000000000000", x: 0, y: 0, width: 9, height: 9 }), "zoom", "stale_screenshot"],
        [() => helper.activateApp("dev.desktophelper.Missing"), "activate_app", "app_not_approved"],
        [() => helper.screenshot("dev.desktophelper.Probe", { maxPixels: 100 }), "screenshot", "invalid_request"],
        [() => helper.request("Status"), "Status", "unknown_operation"],
        [() => helper.request("screenshot"), "screenshot", "invalid_request"],
      ];
      for (const [call, op, code] of cases) {
        const error = await refusal(call());
        assert.equal(error.code, code, op);
        assert.equal(error.op, op);
        assert.ok(error.id > 0);
        assert.ok(error.screenshotCleared);
        assert.equal(error.busy, false);
      }
      await helper.setApproved([]);
    } finally {
      await helper.close();
    }
  });

  it("matches overlapping answers to their own requests", async () => {
    const helper = await start();
    try {
      const approve = () => helper.request("setApproved", { approved: [] });
      const calls = [helper.status(), approve(), helper.request("nope"), helper.status(), approve()];
      assert.equal(helper.inFlight, 5);
      const settled = await Promise.allSettled(calls);
      // Whatever the helper ran or refused as busy, no answer went to the
      // wrong caller: statuses got permissions, setApproved its own answer.
      for (const [i, outcome] of settled.entries()) {
        if (outcome.status === "rejected") {
          assert.ok(outcome.reason instanceof DesktopHelperRefusal);
          assert.ok(i === 2 ? ["unknown_operation", "busy"].includes(outcome.reason.code) : outcome.reason.busy);
        } else if (i % 3 === 1) {
          assert.deepEqual(outcome.value, { approved: true });
        } else {
          assert.deepEqual(outcome.value, { accessibility: false, screen: false });
        }
      }
      assert.equal(helper.inFlight, 0);
    } finally {
      await helper.close();
    }
  });

  it("after cancel refuses everything with cancelled, and cancel again succeeds", async () => {
    const helper = await start();
    try {
      await helper.cancel();
      const error = await refusal(helper.status());
      assert.equal(error.code, "cancelled");
      await helper.cancel();
    } finally {
      await helper.close();
    }
  });

  it("refuses to send a line longer than the helper reads, and sends later ones", async () => {
    const helper = await start();
    try {
      await assert.rejects(
        helper.typeText({ screenshotId: "x", text: "a".repeat(262144) }),
        DesktopHelperUsageError,
      );
      assert.equal(helper.inFlight, 0);
      assert.equal((await helper.status()).screen, false);
    } finally {
      await helper.close();
    }
  });

  it("fails every waiting and later request when the helper dies", async () => {
    const helper = await start();
    // Stopped, it cannot answer before it is killed.
    process.kill(helper.pid, "SIGSTOP");
    const waiting = helper.status();
    process.kill(helper.pid, "SIGKILL");
    const error = await waiting.then(() => assert.fail("answered"), (e) => e);
    assert.ok(error instanceof DesktopHelperExited);
    assert.equal(error.signal, "SIGKILL");
    await assert.rejects(helper.apps(), DesktopHelperExited);
    await helper.close();
  });

  it("reports a helper that ends at once as exited", async () => {
    const helper = await DesktopHelper.start({ path: "/bin/true" });
    await helper.close();
    await assert.rejects(helper.status(), DesktopHelperExited);
  });

  it("reports a broken input pipe", async () => {
    const dir = mkdtempSync(join(tmpdir(), "dh-node-"));
    const script = join(dir, "closes-input");
    writeFileSync(script, "#!/bin/sh\nexec sleep 60 0<&-\n");
    chmodSync(script, 0o755);
    const helper = await DesktopHelper.start({ path: script });
    // Until the shell has run, its input is still open.
    await new Promise((r) => setTimeout(r, 300));
    // The write that finds the pipe closed fails this request; a large one
    // makes sure it does not sit in a buffer.
    const error = await helper.request("status", { pad: "p".repeat(200000) }).then(
      () => assert.fail("answered"),
      (e) => e,
    );
    assert.ok(error instanceof DesktopHelperIOError, `${error}`);
    await assert.rejects(helper.status(), DesktopHelperIOError);
    await helper.close(100);
  });

  it("hands what was posted and a closed window to the caller", async () => {
    // A stand-in for the helper answering as it does on a desktop.
    const dir = mkdtempSync(join(tmpdir(), "dh-node-"));
    const script = join(dir, "answers");
    writeFileSync(
      script,
      "#!/bin/sh\nread a\n" +
        `echo '{"error":"secure_field","id":1,"posted":{"typed":6}}'\nread a\n` +
        `echo '{"error":"stale_screenshot","id":2}'\nread a\n` +
        `echo '{"id":3,"result":{"app":"Zenity","noWindow":true}}'\nread a\n`,
    );
    chmodSync(script, 0o755);
    const helper = await DesktopHelper.start({ path: script });
    const partial = await helper.typeText({ screenshotId: "S", text: "alice\thunter2" }).then(
      () => assert.fail("answered"),
      (e) => e,
    );
    assert.ok(partial instanceof DesktopHelperRefusal, `${partial}`);
    assert.deepEqual([partial.code, partial.posted], ["secure_field", { typed: 6 }]);
    const early = await helper.typeText({ screenshotId: "S", text: "x" }).then(
      () => assert.fail("answered"),
      (e) => e,
    );
    assert.equal(early.posted, undefined);
    const closed = await helper.pressKey({ screenshotId: "S", key: "Return" });
    assert.deepEqual([closed.noWindow, closed.app, closed.png.length], [true, "Zenity", 0]);
    await helper.close(100);
  });

  it("rejects start for a binary that does not exist", async () => {
    await assert.rejects(DesktopHelper.start({ path: "/nonexistent/desktop-helper" }), DesktopHelperIOError);
  });
});
