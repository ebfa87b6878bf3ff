// The client against the real binary on the private Xvfb session that
// scripts/test-clients.sh starts, with the probe application running and
// logging what it receives (PROBE_LOG).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, it } from "node:test";

import { DesktopHelper, DesktopHelperRefusal } from "../dist/index.js";
import { binary, pngSignature, probeId, schemas, waitForProbe } from "./support.mjs";

const skip = !process.env.DISPLAY || !process.env.PROBE_LOG ? "no desktop session (run scripts/test-clients.sh)" : false;

async function refusal(promise) {
  const error = await promise.then(() => assert.fail("expected a refusal"), (e) => e);
  assert.ok(error instanceof DesktopHelperRefusal, `not a refusal: ${error}`);
  return error;
}

/** Sets the session's accessibility switch when given a value; answers whether it is on. */
function accessibilitySwitch(value) {
  const bus = ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus"];
  const property = ["string:org.a11y.Status", "string:IsEnabled"];
  if (value !== undefined) {
    execFileSync("dbus-send", [...bus, "org.freedesktop.DBus.Properties.Set", ...property, `variant:boolean:${value}`]);
  }
  const out = execFileSync("dbus-send", [...bus, "org.freedesktop.DBus.Properties.Get", ...property], { encoding: "utf8" });
  return out.includes("boolean true");
}

describe("on the desktop", { skip }, () => {
  let helper;
  before(async () => {
    // As the README's example starts it, on a desktop that has the switch
    // off: the tests below type with no request of their own.
    assert.equal(accessibilitySwitch(false), false);
    helper = await DesktopHelper.start({ path: binary, requestAccessibility: true });
    assert.equal(accessibilitySwitch(), true);
  });
  after(async () => {
    await helper?.close();
  });

  it("lists the probe and refuses it until it is approved", async () => {
    assert.deepEqual(await helper.status(), { accessibility: true, screen: true });
    const probe = (await helper.apps()).find((a) => a.bundleId === probeId);
    assert.deepEqual(probe && { bundleId: probe.bundleId, tier: probe.tier }, { bundleId: probeId, tier: "full" });
    assert.equal((await refusal(helper.screenshot(probeId))).code, "app_not_approved");
    await helper.setApproved([probeId]);
  });

  it("answers activate_app and screenshot with a PNG the schema accepts", async () => {
    const shot = await helper.activateApp(probeId);
    assert.ok(shot.png.subarray(0, 8).equals(pngSignature));
    assert.equal(shot.app, probeId);
    // The 1920x1080 screen scaled to 1440 wide.
    assert.deepEqual([shot.width, shot.height], [1440, 810]);
    assert.equal(shot.png.readUInt32BE(16), shot.width);
    const raw = await helper.request("screenshot", { app: probeId });
    assert.ok(schemas.response.screenshot({ id: 1, result: raw }), JSON.stringify(schemas.response.screenshot.errors));
  });

  it("clicks the entry, types into it and presses a key: the probe receives them", async () => {
    let shot = await helper.screenshot(probeId);
    // The entry sits near the window's top left (screen 400,173).
    const clicked = await helper.click({ screenshotId: shot.screenshotId, x: 300, y: 130 });
    assert.notEqual(clicked.screenshotId, shot.screenshotId);
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "press" && e.button === 1));

    shot = await helper.typeText({ screenshotId: clicked.screenshotId, text: "héllo ✓" });
    assert.ok(await waitForProbe((e) => e.event === "text" && e.field === "entry" && e.text.endsWith("héllo ✓")));

    shot = await helper.pressKey({ screenshotId: shot.screenshotId, key: "b", modifiers: ["shift"] });
    assert.ok(await waitForProbe((e) => e.event === "text" && e.field === "entry" && e.text.endsWith("héllo ✓B")));

    // The id the key press used is spent; the refusal clears the latest.
    const stale = await refusal(helper.pressKey({ screenshotId: clicked.screenshotId, key: "a" }));
    assert.equal(stale.code, "stale_screenshot");
    assert.ok(stale.screenshotCleared);
    assert.equal((await refusal(helper.typeText({ screenshotId: shot.screenshotId, text: "x" }))).code, "stale_screenshot");
  });

  it("refuses a blocked chord with key_blocked", async () => {
    const shot = await helper.screenshot(probeId);
    const error = await refusal(helper.pressKey({ screenshotId: shot.screenshotId, key: "tab", modifiers: ["option"] }));
    assert.equal(error.code, "key_blocked");
  });

  it("hovers, middle-clicks, drags and takes the key names hosts send", async () => {
    let shot = await helper.screenshot(probeId, { maxSide: 720 });
    assert.deepEqual([shot.width, shot.height], [720, 405]);
    // Pixels of the half-size image: the same point as (300, 300) of a full one.
    shot = await helper.move({ screenshotId: shot.screenshotId, x: 150, y: 150, settle: 400 });
    assert.equal(shot.width, 1440);
    // The probe's corner region at the screen's own resolution: 75x45
    // pixels of the 1440-wide image are 100x60 screen pixels.
    const zoomed = await helper.zoom({ screenshotId: shot.screenshotId, x: 225, y: 225, width: 75, height: 45, maxPixels: 100000 });
    assert.deepEqual([zoomed.width, zoomed.height], [100, 60]);
    // Its pixel (0, 0) is the screen's (300, 300): (225, 225) of a full screenshot.
    shot = await helper.move({ screenshotId: zoomed.screenshotId, x: 0, y: 0, maxPixels: 100000 });
    assert.ok(shot.width * shot.height <= 100000);
    shot = await helper.screenshot(probeId);
    // A middle click pastes: nobody holds the primary selection here, so the
    // helper, having taken "middle" as that button, refuses the paste.
    const paste = await refusal(helper.click({ screenshotId: shot.screenshotId, x: 300, y: 300, button: "middle" }));
    assert.equal(paste.code, "selection_unsafe");
    shot = await helper.screenshot(probeId);
    shot = await helper.click({ screenshotId: shot.screenshotId, x: 300, y: 300, modifiers: ["shift"] });
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "press" && e.state === 1));
    // From the entry's text across it: a selection, not a drop anywhere else.
    shot = await helper.drag({ screenshotId: shot.screenshotId, x: 400, y: 130, toX: 300, toY: 130 });
    assert.ok(await waitForProbe((e) => e.event === "button" && e.kind === "release" && e.button === 1));
    shot = await helper.pressKey({ screenshotId: shot.screenshotId, key: "ctrl+Page_Up" });
    assert.ok(await waitForProbe((e) => e.event === "key" && e.name === "Page_Up"));
    const unknown = await refusal(helper.pressKey({ screenshotId: shot.screenshotId, key: "Retrun" }));
    assert.equal(unknown.code, "invalid_request");
    assert.equal(unknown.closest[0], "Return");
    assert.ok(unknown.closest.length <= 3);
  });

  it("surfaces busy while an operation runs, and cancel stops the helper", async () => {
    const activating = helper.activateApp(probeId);
    const meanwhile = await refusal(helper.status());
    assert.ok(meanwhile.busy);
    assert.equal(meanwhile.screenshotCleared, false);
    assert.equal((await activating).app, probeId);
    await helper.cancel();
    assert.equal((await refusal(helper.screenshot(probeId))).code, "cancelled");
  });
});
