#include "platform/x11/x11_grabs.h"

#include <chrono>
#include <thread>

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

std::optional<bool> pointerGrabbedNow(X11Connection& x, xcb_window_t window) {
  return trialPointerGrab(x, window);
}

std::optional<bool> keyboardGrabbedByOthers(X11Connection& x, xcb_window_t window) {
  return grabbedAfterWaiting([&] { return trialKeyboardGrab(x, window); });
}
