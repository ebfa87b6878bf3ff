export { DesktopHelper, type DesktopHelperOptions } from "./client.js";
export {
  DesktopHelperError,
  DesktopHelperExited,
  DesktopHelperIOError,
  DesktopHelperRefusal,
  DesktopHelperUsageError,
} from "./errors.js";
export type * from "./types.js";
