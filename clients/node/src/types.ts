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
  /**
   * Set when an action closed the application's last window (a return in a
   * dialog): the action worked, and there is no image (`png` empty, sides 0)
   * and no screenshot to name; take a new one before the next action.
   */
  noWindow?: true;
}

/**
 * What an input operation had posted when the helper refused it or failed
 * part-way (the events stay posted): only the key of that operation is set.
 */
export interface Posted {
  /** click, drag: button presses that went out. */
  presses?: number;
  /** scroll: wheel lines that went out, 0 or the amount. */
  lines?: number;
  /** type_text: UTF-16 code units of the text typed from its start (`text.slice(0, typed)`). */
  typed?: number;
  /** press_key: 1 when the key went out, else 0. */
  keys?: number;
  /** move: whether the pointer went to the point. */
  moved?: boolean;
}

/** "middle" pastes the primary selection on X11: full-tier applications only, like "right". */
export type Button = "left" | "right" | "middle";
export type Direction = "up" | "down" | "left" | "right";
/** "command" is Super and "option" is Alt on X11. */
export type CanonicalModifier = "command" | "shift" | "option" | "control";
/** The modifier names and their other accepted spellings. */
export type Modifier =
  | CanonicalModifier
  | "cmd" | "Cmd" | "super" | "Super" | "Super_L" | "Super_R" | "meta" | "Meta"
  | "Shift" | "Shift_L" | "Shift_R"
  | "alt" | "Alt" | "Alt_L" | "Alt_R"
  | "ctrl" | "Ctrl" | "Control" | "Control_L" | "Control_R";
export type Pane = "screen" | "accessibility";

/**
 * The helper's own key names, exactly so spelt. "delete" is backspace (it
 * deletes backwards); "forwardDelete" deletes forwards.
 */
export type CanonicalKeyName =
  | "a" | "b" | "c" | "d" | "e" | "f" | "g" | "h" | "i" | "j" | "k" | "l" | "m"
  | "n" | "o" | "p" | "q" | "r" | "s" | "t" | "u" | "v" | "w" | "x" | "y" | "z"
  | "0" | "1" | "2" | "3" | "4" | "5" | "6" | "7" | "8" | "9"
  | "=" | "-" | "]" | "[" | "'" | ";" | "," | "/" | "." | "`" | "\\"
  | "return" | "tab" | "space" | "delete" | "escape" | "home" | "pageUp"
  | "forwardDelete" | "end" | "pageDown" | "left" | "right" | "down" | "up" | "insert"
  | "f1" | "f2" | "f3" | "f4" | "f5" | "f6" | "f7" | "f8" | "f9" | "f10" | "f11" | "f12";

/** Other spellings of the same keys: X keysym, browser and pyautogui names. */
export type KeyAlias =
  | "Return" | "Enter" | "enter" | "KP_Enter" | "Tab" | "Space" | " "
  | "BackSpace" | "Backspace" | "backspace" | "Delete" | "Del" | "del"
  | "Escape" | "Esc" | "esc" | "Home" | "End" | "Insert"
  | "Page_Up" | "Prior" | "PageUp" | "pageup" | "pgup"
  | "Page_Down" | "Next" | "PageDown" | "pagedown" | "pgdn"
  | "Left" | "ArrowLeft" | "Right" | "ArrowRight" | "Up" | "ArrowUp" | "Down" | "ArrowDown"
  | "grave" | "backslash" | "minus" | "equal" | "bracketleft" | "bracketright"
  | "apostrophe" | "semicolon" | "comma" | "slash" | "period"
  | "F1" | "F2" | "F3" | "F4" | "F5" | "F6" | "F7" | "F8" | "F9" | "F10" | "F11" | "F12";

/**
 * A key as "pressKey" takes it: a name, or modifiers joined to it by "+"
 * ("ctrl+s", "ctrl+shift+Tab").
 */
export type KeyName = CanonicalKeyName | KeyAlias | `${Modifier}+${string}`;

/** Every input operation's optional settle pause, in milliseconds (300 to 10000; less counts as 300). */
export interface Settle extends Sized {
  settle?: number;
}

/** Bounds of the answering screenshot. */
export interface Sized {
  /** Its longer side at most this many pixels (64 to 1440; default 1440). */
  maxSide?: number;
  /** Its width times its height at most this many pixels (4096 to 2073600); with maxSide the tighter holds. */
  maxPixels?: number;
}

/** A rectangle of the latest screenshot, in its pixels, to see at the screen's own resolution. */
export interface ZoomArgs extends Sized {
  screenshotId: string;
  x: number;
  y: number;
  /** Whole pixels, at least 1; the rectangle must lie inside the image. */
  width: number;
  height: number;
}

export interface ClickArgs extends Settle {
  screenshotId: string;
  /** Screenshot pixels, 0 <= x < width. */
  x: number;
  /** Screenshot pixels, 0 <= y < height. */
  y: number;
  /** Default "left". */
  button?: Button;
  /** 1, 2 (double) or 3 (triple); default 1. */
  count?: 1 | 2 | 3;
  /**
   * Modifier keys held around each click (shift+click, control+click); at
   * most three, none twice. They are key presses: full-tier applications
   * only, with the keyboard focus in the application. A combination another
   * client has bound with the button (the window manager's alt-drag) is
   * refused with "key_blocked". Absent or empty: a plain click.
   */
  modifiers?: Modifier[];
}

export interface MoveArgs extends Settle {
  screenshotId: string;
  x: number;
  y: number;
}

/** A left-button drag; every point of the straight way must be the application's. */
export interface DragArgs extends Settle {
  screenshotId: string;
  /** Where the button goes down. */
  x: number;
  y: number;
  /** Where it is let go. */
  toX: number;
  toY: number;
}

export interface ScrollArgs extends Settle {
  screenshotId: string;
  x: number;
  y: number;
  direction: Direction;
  /** Lines, 1 to 10. */
  amount: number;
}

export interface TypeTextArgs extends Settle {
  screenshotId: string;
  /** 1 to 500 UTF-16 code units; no control characters but tab and line feed. */
  text: string;
}

export interface PressKeyArgs extends Settle {
  screenshotId: string;
  key: KeyName;
  /** At most three with those in `key`, each once. "command" is Super and "option" is Alt on X11. */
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
  | "secure_field"
  | "selection_unsafe";
