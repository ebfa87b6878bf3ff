#include "platform/x11/x11_grabs.h"


#include <chrono>
#include <thread>

#include "platform/x11/x11_passive_trials.h"
#include "platform/x11/x11_xtest_devices.h"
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
  // The master is free; the device our events enter by may not be.
  return xtestSlaveHeld(x, XtestDevice::pointer);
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
  return xtestSlaveHeld(x, XtestDevice::keyboard);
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
  std::vector<XiPassiveTrial> xiTrials;
  if (x.xi2())
    for (uint16_t device : bindingTrialDevices(x, XtestDevice::keyboard))
      for (xcb_window_t w : windows)
        for (const KeyPress& p : presses)
          xiTrials.push_back(
              sendXiPassiveTrial(c, w, {PassiveGrab::Kind::key, p.key, p.modifiers}, device));
  bool held = false;
  bool unanswered = false;
  auto count = [&](TrialAnswer answer) {
    held = held || answer == TrialAnswer::held;
    unanswered = unanswered || answer == TrialAnswer::unanswered;
  };
  for (const XiPassiveTrial& t : xiTrials) count(xiTrialAnswer(c, t));
  for (xcb_void_cookie_t trial : trials) count(trialAnswer(c, trial));
  if (held) return true;
  if (unanswered) return std::nullopt;
  return false;
}
