// The values that travel over the helper's protocol, as a host sees them.

/** Tier of an application: what the helper will ever do to it. */
export type Tier = "blocked" | "click" | "full";

export interface Permissions {
  /** On X11: XTEST is present and the accessibility (AT-SPI) bus is reachable. */
  accessibility: boolean;
  /** On X11: connected to the X server and the capture path works. */
  screen: boolean;
}

export interface App {
  /** The identifier to approve and to name in "screenshot" and "activateApp". */
  bundleId: string;
  name: string;
  tier: Tier;
}

/** A screenshot of one application; every action answers with a new one. */
export interface Screenshot {
  /** Names this screenshot in the next action; only the latest is accepted. */
  screenshotId: string;
  app: string;
  width: number;
  height: number;
  /** The PNG file. */
  png: Buffer;
}

export type Button = "left" | "right";
export type Direction = "up" | "down" | "left" | "right";
export type Modifier = "command" | "shift" | "option" | "control";
export type Pane = "screen" | "accessibility";

/** The 59 key names "pressKey" accepts, exactly so spelt. */
export type KeyName =
  | "a" | "b" | "c" | "d" | "e" | "f" | "g" | "h" | "i" | "j" | "k" | "l" | "m"
  | "n" | "o" | "p" | "q" | "r" | "s" | "t" | "u" | "v" | "w" | "x" | "y" | "z"
  | "0" | "1" | "2" | "3" | "4" | "5" | "6" | "7" | "8" | "9"
  | "=" | "-" | "]" | "[" | "'" | ";" | "," | "/" | "."
  | "return" | "tab" | "space" | "delete" | "escape" | "home" | "pageUp"
  | "forwardDelete" | "end" | "pageDown" | "left" | "right" | "down" | "up";

export interface ClickArgs {
  screenshotId: string;
  /** Screenshot pixels, 0 <= x < width. */
  x: number;
  /** Screenshot pixels, 0 <= y < height. */
  y: number;
  /** Default "left". */
  button?: Button;
  /** 1 or 2; default 1. */
  count?: 1 | 2;
}

export interface ScrollArgs {
  screenshotId: string;
  x: number;
  y: number;
  direction: Direction;
  /** Lines, 1 to 10. */
  amount: number;
}

export interface TypeTextArgs {
  screenshotId: string;
  /** 1 to 500 UTF-16 code units; no control characters but tab and line feed. */
  text: string;
}

export interface PressKeyArgs {
  screenshotId: string;
  key: KeyName;
  /** At most three, each once. "command" is Super and "option" is Alt on X11. */
  modifiers?: Modifier[];
}

/** Every refusal code the helper sends as "error". */
export type RefusalCode =
  | "invalid_request"
  | "busy"
  | "cancelled"
  | "desktop_action_failed"
  | "unknown_operation"
  | "invalid_approval"
  | "app_not_approved"
  | "click_only"
  | "permission_missing"
  | "app_not_regular"
  | "app_unavailable"
  | "app_mismatch"
  | "no_visible_window"
  | "image_unavailable"
  | "stale_screenshot"
  | "display_changed"
  | "app_not_frontmost"
  | "out_of_bounds"
  | "covered_window"
  | "window_changed"
  | "event_unavailable"
  | "key_blocked"
  | "focus_unknown"
  | "focus_elsewhere"
  | "secure_field";
