// What the client tests share: the helper binary under test, a display-free
// environment, the schemas, and the probe application's event log.
import { readFileSync } from "node:fs";
import { loadValidators } from "../../../schema/check/validators.mjs";

/** The binary under test: DH_BINARY, else desktop-helper from PATH. */
export const binary = process.env.DH_BINARY || undefined;

export function withoutDisplay() {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

export const schemas = loadValidators();

/** The probe's log as parsed events (empty when it wrote none yet). */
export function probeEvents() {
  const path = process.env.PROBE_LOG;
  if (!path) return [];
  try {
    return readFileSync(path, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}

/** Polls `predicate` over the probe's events for up to `ms`. */
export async function waitForProbe(predicate, ms = 3000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = probeEvents().find(predicate);
    if (found || Date.now() > deadline) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const probeId = "dev.desktophelper.Probe";
export const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
