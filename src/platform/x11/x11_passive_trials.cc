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
