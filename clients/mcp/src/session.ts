// What the desktop session lacks, as the helper itself says it
// (`desktop-helper --check`). An MCP client starts its servers with little
// more than PATH and HOME unless its configuration's "env" block passes
// DISPLAY and DBUS_SESSION_BUS_ADDRESS: the helper would then serve and
// refuse every tool "permission_missing" without saying why.
import { execFile } from "node:child_process";

export interface SessionCheck {
  /** Whether the session has everything the helper needs. */
  ok: boolean;
  /** One line for each thing missing, as the helper wrote it. */
  missing: string[];
}

export function checkSession(helperPath: string | undefined): Promise<SessionCheck> {
  return new Promise((resolve) => {
    const child = execFile(helperPath ?? "desktop-helper", ["--check"], { timeout: 20000 }, (error, _out, err) => {
      const missing = err.split("\n").filter(Boolean);
      // A helper too old to know the switch serves instead: its input is
      // closed at once, so it ends with nothing said; nothing is known missing.
      const status = error && typeof error.code === "number" ? error.code : error ? 1 : 0;
      resolve({ ok: status === 0, missing: status === 0 ? [] : missing.length ? missing : [String(error?.message)] });
    });
    child.stdin?.end();
  });
}
