import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";

import {
  DesktopHelperError,
  DesktopHelperExited,
  DesktopHelperIOError,
  DesktopHelperRefusal,
  DesktopHelperUsageError,
} from "./errors.js";
import type {
  App,
  ClickArgs,
  DragArgs,
  MoveArgs,
  Pane,
  Permissions,
  Posted,
  PressKeyArgs,
  Screenshot,
  ScrollArgs,
  Sized,
  TypeTextArgs,
  ZoomArgs,
} from "./types.js";

export interface DesktopHelperOptions {
  /** The helper binary; default "desktop-helper" from PATH. */
  path?: string;
  /** The helper's environment (DISPLAY, DBUS_SESSION_BUS_ADDRESS); default this process's. */
  env?: NodeJS.ProcessEnv;
  /**
   * Asks for the accessibility permission at start when it is missing (on
   * X11: switches the session's accessibility bus on). Every operation on
   * an application needs it; without this option it stays as the session
   * has it, which on many desktops is off. Whether it was granted: status().
   */
  requestAccessibility?: boolean;
}

// The helper refuses longer lines unread, answering with id 0.
const maxLineBytes = 262144;

interface Pending {
  op: string;
  resolve: (result: Record<string, unknown>) => void;
  reject: (error: Error) => void;
}

interface WireScreenshot {
  screenshotId: string;
  app: string;
  width: number;
  height: number;
  data: string;
}

function toScreenshot(result: Record<string, unknown>): Screenshot {
  const wire = result as unknown as WireScreenshot;
  // The action closed the application's last window: nothing to show.
  if (result.noWindow === true) {
    return { screenshotId: "", app: wire.app, width: 0, height: 0, png: Buffer.alloc(0), noWindow: true };
  }
  return {
    screenshotId: wire.screenshotId,
    app: wire.app,
    width: wire.width,
    height: wire.height,
    png: Buffer.from(wire.data, "base64"),
  };
}

/**
 * One helper process, started as this process's child, and its requests.
 * Requests may overlap: each gets its own id and its own answer, but the
 * helper runs one operation at a time and refuses the others with "busy"
 * (a DesktopHelperRefusal whose `busy` is true). Only `cancel` is always
 * taken.
 */
export class DesktopHelper {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private ended: DesktopHelperError | undefined;
  private readonly exited: Promise<void>;

  private constructor(options: DesktopHelperOptions) {
    const path = options.path ?? "desktop-helper";
    this.child = spawn(path, [], {
      env: options.env ?? process.env,
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.exited = new Promise((resolve) => {
      this.child.once("close", (code, signal) => {
        this.end(new DesktopHelperExited(code, signal));
        resolve();
      });
      this.child.once("error", (error) => {
        // Failed to start: no "close" follows a failed spawn.
        if (this.child.pid === undefined) {
          this.end(new DesktopHelperIOError(`cannot start ${path}: ${error.message}`, error));
          resolve();
        }
      });
    });
    this.child.stdin.on("error", (error) => {
      this.end(new DesktopHelperIOError(`the helper's input pipe broke: ${error.message}`, error));
    });
    // The helper writes nothing to stderr; drain it all the same so that a
    // misbehaving binary cannot block on a full pipe.
    this.child.stderr.resume();
    createInterface({ input: this.child.stdout, crlfDelay: Infinity }).on("line", (line) =>
      this.answer(line),
    );
  }

  /**
   * Starts the helper. Rejects when it cannot be started, or when the
   * accessibility permission was to be asked for and the helper failed
   * to answer.
   */
  static async start(options: DesktopHelperOptions = {}): Promise<DesktopHelper> {
    const helper = new DesktopHelper(options);
    await new Promise<void>((resolve, reject) => {
      helper.child.once("spawn", resolve);
      helper.exited.then(() => reject(helper.ended));
    });
    if (options.requestAccessibility) {
      try {
        if (!(await helper.status()).accessibility) await helper.requestPermission("accessibility");
      } catch (error) {
        await helper.close();
        throw error;
      }
    }
    return helper;
  }

  /** The helper's process id. */
  get pid(): number | undefined {
    return this.child.pid;
  }

  /** Requests sent and not yet answered. */
  get inFlight(): number {
    return this.pending.size;
  }

  /** Whether the screen and accessibility permissions are granted. */
  async status(): Promise<Permissions> {
    return (await this.request("status")) as unknown as Permissions;
  }

  /** Makes the system prompt for one permission (on X11: enables accessibility). */
  async requestPermission(pane: Pane): Promise<Permissions> {
    return (await this.request("requestPermission", { pane })) as unknown as Permissions;
  }

  /** The running regular applications with their tiers. */
  async apps(): Promise<App[]> {
    return ((await this.request("apps")) as { apps: App[] }).apps;
  }

  /** Replaces the approval list (at most 30 identifiers, none blocked). */
  async setApproved(approved: string[]): Promise<void> {
    await this.request("setApproved", { approved });
  }

  /** A screenshot of one approved application. */
  async screenshot(app: string, options: Sized = {}): Promise<Screenshot> {
    return toScreenshot(await this.request("screenshot", { app, ...options }));
  }

  /** Brings an approved application to the front, launching it if needed. */
  async activateApp(app: string, options: Sized = {}): Promise<Screenshot> {
    return toScreenshot(await this.request("activate_app", { app, ...options }));
  }

  /**
   * A rectangle of the latest screenshot captured afresh at the screen's own
   * resolution (within maxSide/maxPixels). Its pixels map onto the rectangle
   * only: later actions name its id and its pixels.
   */
  async zoom(args: ZoomArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("zoom", { ...args }));
  }

  async click(args: ClickArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("click", { ...args }));
  }

  /** Moves the pointer onto a point of the application (hover). */
  async move(args: MoveArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("move", { ...args }));
  }

  /** Drags with the left button from (x, y) to (toX, toY). */
  async drag(args: DragArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("drag", { ...args }));
  }

  async scroll(args: ScrollArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("scroll", { ...args }));
  }

  async typeText(args: TypeTextArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("type_text", { ...args }));
  }

  async pressKey(args: PressKeyArgs): Promise<Screenshot> {
    return toScreenshot(await this.request("press_key", { ...args }));
  }

  /**
   * Stops the helper for good: every later request is refused with
   * "cancelled". An operation under way ends at its next check.
   */
  async cancel(): Promise<void> {
    await this.request("cancel");
  }

  /**
   * Sends one request and resolves with its "result" object, or rejects
   * with a DesktopHelperRefusal carrying the "error" code. The typed
   * methods above are built on it.
   */
  request(op: string, fields: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
    if (this.ended) return Promise.reject(this.ended);
    const id = this.nextId++;
    const line = JSON.stringify({ ...fields, id, op });
    if (Buffer.byteLength(line) > maxLineBytes) {
      return Promise.reject(
        new DesktopHelperUsageError(`the "${op}" request is longer than ${maxLineBytes} bytes`),
      );
    }
    return new Promise((resolve, reject) => {
      this.pending.set(id, { op, resolve, reject });
      this.child.stdin.write(line + "\n");
    });
  }

  /**
   * Ends the helper by closing its input (it answers what it has, then
   * exits) and waits for it; kills it when it has not gone within `graceMs`.
   */
  async close(graceMs = 2000): Promise<void> {
    if (!this.child.stdin.destroyed) this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), graceMs);
    await this.exited;
    clearTimeout(timer);
  }

  private answer(line: string): void {
    let response: { id?: unknown; result?: unknown; error?: unknown; closest?: unknown; posted?: unknown };
    try {
      response = JSON.parse(line);
    } catch {
      this.end(new DesktopHelperError(`the helper wrote a line that is not JSON: ${line.slice(0, 200)}`));
      this.child.kill("SIGKILL");
      return;
    }
    const id = typeof response.id === "number" ? response.id : -1;
    const waiting = this.pending.get(id);
    if (!waiting) {
      // Id 0 answers a line the helper could not read; this client sends
      // none, so any such answer means the two sides disagree.
      this.end(new DesktopHelperError(`the helper answered a request never sent: ${line.slice(0, 200)}`));
      this.child.kill("SIGKILL");
      return;
    }
    this.pending.delete(id);
    if (typeof response.error === "string") {
      const closest = Array.isArray(response.closest)
        ? response.closest.filter((n: unknown): n is string => typeof n === "string")
        : [];
      const posted =
        response.posted && typeof response.posted === "object" ? (response.posted as Posted) : undefined;
      waiting.reject(new DesktopHelperRefusal(response.error, waiting.op, id, closest, posted));
    } else if (response.result && typeof response.result === "object") {
      waiting.resolve(response.result as Record<string, unknown>);
    } else {
      waiting.reject(new DesktopHelperError(`malformed answer to "${waiting.op}": ${line.slice(0, 200)}`));
    }
  }

  // The first cause wins; every request waiting, and every later one,
  // fails with it.
  private end(error: DesktopHelperError): void {
    this.ended ??= error;
    for (const waiting of this.pending.values()) waiting.reject(this.ended);
    this.pending.clear();
  }
}
