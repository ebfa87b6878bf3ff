import type { Posted, RefusalCode } from "./types.js";

/** Base of every error this client raises. */
export class DesktopHelperError extends Error {
  override name = "DesktopHelperError";
}

/** The helper refused the request; `code` says why. */
export class DesktopHelperRefusal extends DesktopHelperError {
  override name = "DesktopHelperRefusal";

  constructor(
    /** The refusal code, e.g. "stale_screenshot". */
    readonly code: RefusalCode | (string & {}),
    /** The operation that was refused. */
    readonly op: string,
    /** The request id the helper echoed. */
    readonly id: number,
    /** For an unknown key name: the nearest names the helper knows. */
    readonly closest: string[] = [],
    /**
     * For an input operation that had begun posting: what went out before
     * the refusal; undefined when nothing of the request was posted.
     */
    readonly posted?: Posted,
  ) {
    super(
      `desktop-helper refused "${op}" (request ${id}): ${code}` +
        (closest.length ? ` (closest: ${closest.join(", ")})` : ""),
    );
  }

  /** Another operation was under way; nothing was done. */
  get busy(): boolean {
    return this.code === "busy";
  }

  /**
   * Whether the next action needs a new screenshot first: every refusal of
   * an operation clears the latest screenshot; only "busy" leaves it (after
   * "cancelled" there is none, and there will be no next action).
   */
  get screenshotCleared(): boolean {
    return this.code !== "busy";
  }
}

/** The helper process ended; no further request can be answered. */
export class DesktopHelperExited extends DesktopHelperError {
  override name = "DesktopHelperExited";

  constructor(
    readonly exitCode: number | null,
    readonly signal: NodeJS.Signals | null,
  ) {
    super(
      signal
        ? `desktop-helper was ended by ${signal}`
        : `desktop-helper exited with status ${exitCode}`,
    );
  }
}

/** The helper could not be started, or its input pipe broke. */
export class DesktopHelperIOError extends DesktopHelperError {
  override name = "DesktopHelperIOError";

  constructor(
    message: string,
    override readonly cause?: unknown,
  ) {
    super(message);
  }
}

/** A request the client would not send (the helper would refuse it unread). */
export class DesktopHelperUsageError extends DesktopHelperError {
  override name = "DesktopHelperUsageError";
}
