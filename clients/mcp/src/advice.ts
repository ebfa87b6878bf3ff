// What the model should do next after each refusal, in one sentence.

const advice: Record<string, string> = {
  app_not_approved:
    "This application is not on the user's approval list or may never be controlled; ask the user to approve it in the server's configuration, and do not try to reach it another way.",
  stale_screenshot:
    "The screenshot_id is not that of the latest screenshot; take a new screenshot and use its screenshot_id.",
  app_not_frontmost:
    "Another application is in front now; call activate_app for this application and act on its new screenshot.",
  covered_window:
    "Something else covers that point now: another application's window (screenshots show only this application, so it does not appear in them) or a program holding the pointer. Call activate_app to bring the application to the front and act on the screenshot it answers with; if the point is still refused, ask the user to move what covers it.",
  window_changed:
    "The window under that point changed since the screenshot; take a new screenshot and act on what it shows.",
  out_of_bounds:
    "The point lies outside the screenshot; take a new screenshot and give x and y within its width and height.",
  display_changed: "The display changed since the screenshot; take a new screenshot.",
  click_only:
    "This application may only be clicked with the left button and scrolled, never typed into; take a new screenshot and use left clicks or scrolling only.",
  key_blocked:
    "That key or key combination is reserved for the system and is never sent; take a new screenshot and reach the goal another way.",
  focus_elsewhere:
    "The keyboard focus is not in this application; take a new screenshot, click the field to type into, then type.",
  focus_unknown:
    "The keyboard focus could not be read; take a new screenshot, click the field to type into, then try again.",
  secure_field:
    "The focused field is a password field, which is never typed into; ask the user to fill it in themselves.",
  selection_unsafe:
    "A middle click would paste text this application did not select itself, or text over several lines; take a new screenshot and type the text with type_text instead.",
  no_visible_window:
    "The application shows no window; call activate_app for it, or ask the user to open a window.",
  app_not_regular:
    "The application has quit or shows no regular window; call activate_app for it and act on its new screenshot.",
  app_unavailable: "The application is neither running nor installed; ask the user to install or start it.",
  app_mismatch:
    "Launching started a different application than the one asked for; ask the user to start the intended application.",
  permission_missing:
    "The helper cannot see or drive the desktop (no display or no accessibility bus); ask the user to check the desktop session.",
  invalid_request:
    "An argument is missing or out of range; check the tool's description, take a new screenshot and try again with valid arguments.",
  image_unavailable: "The screenshot could not be encoded; try once more, and ask the user for help if it fails again.",
  event_unavailable: "The input event could not be created; take a new screenshot and try once more.",
  busy: "Another action is still running; wait for its answer, then try again.",
  cancelled: "The desktop helper has been stopped for this session; ask the user to restart the MCP server.",
  desktop_action_failed:
    "The desktop could not carry out the action; take a new screenshot and try again, or ask the user for help.",
  unknown_operation: "The helper does not know this operation; ask the user to update desktop-helper.",
  invalid_approval: "The approval list was refused; ask the user to correct the server's --approve arguments.",
};

export function adviceFor(code: string): string {
  return advice[code] ?? "Take a new screenshot before the next action, or ask the user for help.";
}
