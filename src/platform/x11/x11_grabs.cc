#include "platform/x11/x11_grabs.h"

#include <xcb/xinput.h>

#include <chrono>
#include <thread>

#include "platform/x11/x11_passive_trials.h"
#include "platform/x11/xcb_reply.h"

namespace {

constexpr auto kGrabWait = std::chrono::milliseconds(100);
constexpr auto kGrabPoll = std::chrono::milliseconds(5);

std::optional<bool> refusedBecauseTaken(uint8_t status) {
  if (status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN) return true;
  return std::nullopt;  // not viewable, or an invalid time: no answer
}

std::optional<bool> trialPointerGrab(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_grab_pointer_reply_t> r{xcb_grab_pointer_reply(
      c,
      xcb_grab_pointer(c, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                       XCB_NONE, XCB_CURRENT_TIME),
      nullptr)};
  if (!r) return std::nullopt;
  if (r->status != XCB_GRAB_STATUS_SUCCESS) return refusedBecauseTaken(r->status);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  return false;
}

std::optional<bool> trialKeyboardGrab(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_grab_keyboard_reply_t> r{xcb_grab_keyboard_reply(
      c,
      xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr)};
  if (!r) return std::nullopt;
  if (r->status != XCB_GRAB_STATUS_SUCCESS) return refusedBecauseTaken(r->status);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  return false;
}

template <typename Trial>
std::optional<bool> grabbedAfterWaiting(Trial trial) {
  const auto deadline = std::chrono::steady_clock::now() + kGrabWait;
  for (;;) {
    std::optional<bool> grabbed = trial();
    if (!grabbed || !*grabbed || std::chrono::steady_clock::now() >= deadline) return grabbed;
    std::this_thread::sleep_for(kGrabPoll);
  }
}

}  // namespace

std::optional<bool> pointerGrabbedByOthers(X11Connection& x, xcb_window_t window) {
  return grabbedAfterWaiting([&] { return trialPointerGrab(x, window); });
}

std::optional<bool> pointerGrabbedByOthersNow(X11Connection& x, xcb_window_t window) {
  return trialPointerGrab(x, window);
}

std::optional<bool> keyboardGrabbedByOthers(X11Connection& x, xcb_window_t window) {
  return grabbedAfterWaiting([&] { return trialKeyboardGrab(x, window); });
}

std::optional<bool> keyboardGrabbedByOthersNow(X11Connection& x, xcb_window_t window) {
  return trialKeyboardGrab(x, window);
}

namespace {

// The XInput 2 trials: a binding made through XInput 2 (as a compositing
// window manager makes its shortcuts) never conflicts with a core grab, so
// it is asked after in its own terms, for any device. The reply lists the
// modifier states that somebody else holds.
struct XiTrial {
  xcb_input_xi_passive_grab_device_cookie_t cookie;
  xcb_window_t window;
  KeyPress press;
};

XiTrial sendXiTrial(xcb_connection_t* c, xcb_window_t w, const KeyPress& p) {
  const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
  const uint32_t modifiers = p.modifiers;
  return {xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, w, XCB_NONE, p.key,
                                           XCB_INPUT_DEVICE_ALL, 1, 1, XCB_INPUT_GRAB_TYPE_KEYCODE,
                                           XCB_INPUT_GRAB_MODE_22_ASYNC,
                                           XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, &modifiers),
          w, p};
}

// true: held by somebody; false: ours, now let go; empty: no answer.
std::optional<bool> xiTrialAnswer(xcb_connection_t* c, const XiTrial& t) {
  XcbReply<xcb_input_xi_passive_grab_device_reply_t> r{
      xcb_input_xi_passive_grab_device_reply(c, t.cookie, nullptr)};
  if (!r) return std::nullopt;
  if (r->num_modifiers > 0) return true;  // the one state asked for failed
  const uint32_t modifiers = t.press.modifiers;
  xcb_input_xi_passive_ungrab_device(c, t.window, t.press.key, XCB_INPUT_DEVICE_ALL, 1,
                                     XCB_INPUT_GRAB_TYPE_KEYCODE, &modifiers);
  return false;
}

}  // namespace

// Every trial is sent, each core one followed by the ungrabbing of what it
// may have won, before the first answer is read: one round trip for all of
// them. Ungrabbing touches only our own grabs, never the holder's.
std::optional<bool> keyGrabbedByOthers(X11Connection& x, const std::vector<xcb_window_t>& windows,
                                       const std::vector<KeyPress>& presses) {
  xcb_connection_t* c = x.get();
  std::vector<xcb_void_cookie_t> trials;
  for (xcb_window_t w : windows)
    for (const KeyPress& p : presses) {
      const PassiveGrab grab{PassiveGrab::Kind::key, p.key, p.modifiers};
      trials.push_back(sendPassiveTrial(c, w, grab));
      releasePassiveTrial(c, w, grab);
    }
  std::vector<XiTrial> xiTrials;
  if (x.xi2())
    for (xcb_window_t w : windows)
      for (const KeyPress& p : presses) xiTrials.push_back(sendXiTrial(c, w, p));
  bool held = false;
  bool unanswered = false;
  for (const XiTrial& t : xiTrials) {
    std::optional<bool> taken = xiTrialAnswer(c, t);
    if (!taken)
      unanswered = true;
    else
      held = held || *taken;
  }
  for (xcb_void_cookie_t trial : trials) {
    const TrialAnswer answer = trialAnswer(c, trial);
    if (answer == TrialAnswer::held)
      held = true;
    else if (answer == TrialAnswer::unanswered)
      unanswered = true;
  }
  if (held) return true;
  if (unanswered) return std::nullopt;
  return false;
}
