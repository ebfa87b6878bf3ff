#include "platform/x11/x11_passive_trials.h"

#include "platform/x11/xcb_reply.h"

xcb_void_cookie_t sendPassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g) {
  if (g.kind == PassiveGrab::Kind::key)
    return xcb_grab_key_checked(c, 0, window, g.modifiers, g.detail, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC);
  return xcb_grab_button_checked(c, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_NONE, XCB_NONE, g.detail, g.modifiers);
}

void releasePassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g) {
  if (g.kind == PassiveGrab::Kind::key)
    xcb_ungrab_key(c, g.detail, window, g.modifiers);
  else
    xcb_ungrab_button(c, g.detail, window, g.modifiers);
}

TrialAnswer trialAnswer(xcb_connection_t* c, xcb_void_cookie_t trial) {
  XcbReply<xcb_generic_error_t> error{xcb_request_check(c, trial)};
  if (!error) return TrialAnswer::free;
  return error->error_code == XCB_ACCESS ? TrialAnswer::held : TrialAnswer::unanswered;
}

XiPassiveTrial sendXiPassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g,
                                  uint16_t device) {
  const bool key = g.kind == PassiveGrab::Kind::key;
  const uint32_t mask = key ? XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE
                            : XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                                  XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE;
  const uint32_t modifiers = g.modifiers;
  return {xcb_input_xi_passive_grab_device(
              c, XCB_CURRENT_TIME, window, XCB_NONE, g.detail, device, 1, 1,
              key ? XCB_INPUT_GRAB_TYPE_KEYCODE : XCB_INPUT_GRAB_TYPE_BUTTON,
              XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, &modifiers),
          window, g, device};
}

TrialAnswer xiTrialAnswer(xcb_connection_t* c, const XiPassiveTrial& trial) {
  XcbReply<xcb_input_xi_passive_grab_device_reply_t> r{
      xcb_input_xi_passive_grab_device_reply(c, trial.cookie, nullptr)};
  if (!r) return TrialAnswer::unanswered;
  // The reply lists the modifier states that failed: the one asked for.
  if (r->num_modifiers > 0) return TrialAnswer::held;
  const uint32_t modifiers = trial.grab.modifiers;
  xcb_input_xi_passive_ungrab_device(c, trial.window, trial.grab.detail, trial.device, 1,
                                     trial.grab.kind == PassiveGrab::Kind::key
                                         ? XCB_INPUT_GRAB_TYPE_KEYCODE
                                         : XCB_INPUT_GRAB_TYPE_BUTTON,
                                     &modifiers);
  return TrialAnswer::free;
}
