#include "platform/x11/x11_input.h"

#include <xcb/xtest.h>

#include <cmath>

#include "platform/x11/x11_button_grabs.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/xcb_reply.h"

namespace {

// Shift, Lock, Control and Mod1 to Mod5: the modifiers a button event
// carries and a passive grab is matched on, locked ones (NumLock's Mod2,
// CapsLock's Lock) included.
constexpr uint16_t kModifierBits = 0x00ff;

// The core protocol has no multi-line wheel event: one click per line.
bool addWheelClicks(std::vector<uint8_t>& buttons, int32_t amount, uint8_t positive,
                    uint8_t negative) {
  if (std::abs(static_cast<int64_t>(amount)) > 100) return false;
  for (int64_t i = 0; i < std::abs(static_cast<int64_t>(amount)); ++i)
    buttons.push_back(amount > 0 ? positive : negative);
  return true;
}

}  // namespace

PointerPosting X11Input::postMouse(const std::vector<MouseEvent>& events, int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return PointerPosting::unavailable;
  std::vector<Fake> fakes;
  for (const MouseEvent& e : events) {
    // The pixel the hit checks looked at, however the point was given.
    std::optional<int16_t> px = protocolPixel(e.point.x), py = protocolPixel(e.point.y);
    if (!px || !py) return PointerPosting::unavailable;
    fakes.push_back({XCB_MOTION_NOTIFY, 0, *px, *py});
    switch (e.type) {
      case MouseEventType::leftDown: fakes.push_back({XCB_BUTTON_PRESS, 1}); break;
      case MouseEventType::leftUp: fakes.push_back({XCB_BUTTON_RELEASE, 1}); break;
      case MouseEventType::rightDown: fakes.push_back({XCB_BUTTON_PRESS, 3}); break;
      case MouseEventType::rightUp: fakes.push_back({XCB_BUTTON_RELEASE, 3}); break;
      case MouseEventType::moved: break;
    }
  }
  return send(fakes, pid);
}

PointerPosting X11Input::postScroll(Point at, const ScrollEvent& event, int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return PointerPosting::unavailable;
  std::optional<int16_t> px = protocolPixel(at.x), py = protocolPixel(at.y);
  if (!px || !py) return PointerPosting::unavailable;
  std::vector<uint8_t> buttons;
  if (!addWheelClicks(buttons, event.wheel1, 4, 5) || !addWheelClicks(buttons, event.wheel2, 6, 7))
    return PointerPosting::unavailable;
  std::vector<Fake> fakes{{XCB_MOTION_NOTIFY, 0, *px, *py}};
  for (uint8_t b : buttons) {
    fakes.push_back({XCB_BUTTON_PRESS, b});
    fakes.push_back({XCB_BUTTON_RELEASE, b});
  }
  return send(fakes, pid);
}

PointerPosting X11Input::send(const std::vector<Fake>& fakes, int32_t pid) {
  PointerPosting result = PointerPosting::posted;
  bool presses = false;
  for (const Fake& f : fakes) presses = presses || f.type == XCB_BUTTON_PRESS;
  if (!presses) {
    // Only a move: it gives no window anything to act on.
    for (const Fake& f : fakes) fake(f);
  } else {
    ServerGrab hold(x_);
    int16_t px = 0, py = 0;
    for (const Fake& f : fakes) {
      if (f.type == XCB_MOTION_NOTIFY) px = f.x, py = f.y;
      // Each wheel click is checked too: the first one may start a grab
      // (a window manager's binding) that takes the next.
      if (f.type == XCB_BUTTON_PRESS && !reaches(px, py, f.detail, pid)) {
        result = PointerPosting::receiverMoved;
        break;
      }
      fake(f);
    }
    // Processed, and routed, before the server is let go.
    x_.sync();
  }
  // Before we return, so that what the caller checks next sees the pointer
  // where it was sent.
  x_.sync();
  x_.drain();
  return result;
}

void X11Input::fake(const Fake& f) {
  xcb_test_fake_input(x_.get(), f.type, f.detail, XCB_CURRENT_TIME,
                      f.type == XCB_MOTION_NOTIFY ? x_.root() : XCB_NONE, f.x, f.y, 0);
}

bool X11Input::reaches(int16_t px, int16_t py, uint8_t button, int32_t pid) {
  xcb_connection_t* c = x_.get();
  // Our motion was processed before this answer: the pointer must be on
  // the pixel now, or something else moves it (a device of its own).
  XcbReply<xcb_query_pointer_reply_t> p{
      xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr)};
  if (!p || !p->same_screen || p->root_x != px || p->root_y != py) return false;
  const PointerReceiver receiver =
      pointerReceiverAt(x_, Point{double(px), double(py)}, GrabWait::once);
  if (receiver.kind != PointerReceiver::Kind::window || receiver.pid != pid) return false;
  std::optional<bool> bound = buttonBoundByOthers(x_, px, py, button, p->mask & kModifierBits);
  return bound && !*bound;
}
