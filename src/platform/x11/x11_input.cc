#include "platform/x11/x11_input.h"

#include <xcb/xtest.h>

#include <cmath>

#include "platform/x11/xcb_reply.h"

namespace {

std::optional<int16_t> coordinate(double v) {
  double r = std::round(v);
  if (!std::isfinite(r) || r < INT16_MIN || r > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(r);
}

}  // namespace

bool X11Input::postMouse(const std::vector<MouseEvent>& events) {
  if (!x_.ready() || !x_.xtest()) return false;
  std::vector<Fake> fakes;
  for (const MouseEvent& e : events) {
    std::optional<int16_t> px = coordinate(e.point.x), py = coordinate(e.point.y);
    if (!px || !py) return false;
    fakes.push_back({XCB_MOTION_NOTIFY, 0, *px, *py});
    switch (e.type) {
      case MouseEventType::leftDown: fakes.push_back({XCB_BUTTON_PRESS, 1}); break;
      case MouseEventType::leftUp: fakes.push_back({XCB_BUTTON_RELEASE, 1}); break;
      case MouseEventType::rightDown: fakes.push_back({XCB_BUTTON_PRESS, 3}); break;
      case MouseEventType::rightUp: fakes.push_back({XCB_BUTTON_RELEASE, 3}); break;
      case MouseEventType::moved: break;
    }
  }
  send(fakes);
  return true;
}

bool X11Input::postScroll(const ScrollEvent& event) {
  if (!x_.ready() || !x_.xtest()) return false;
  // The core protocol has no multi-line wheel event: one click per line.
  std::vector<Fake> fakes;
  auto clicks = [&](int32_t amount, uint8_t positive, uint8_t negative) {
    uint8_t button = amount > 0 ? positive : negative;
    for (int64_t i = 0; i < std::abs(static_cast<int64_t>(amount)); ++i) {
      fakes.push_back({XCB_BUTTON_PRESS, button});
      fakes.push_back({XCB_BUTTON_RELEASE, button});
    }
  };
  if (std::abs(static_cast<int64_t>(event.wheel1)) > 100 ||
      std::abs(static_cast<int64_t>(event.wheel2)) > 100)
    return false;
  clicks(event.wheel1, 4, 5);
  clicks(event.wheel2, 6, 7);
  send(fakes);
  return true;
}

void X11Input::send(const std::vector<Fake>& fakes) {
  xcb_connection_t* c = x_.get();
  for (const Fake& f : fakes)
    xcb_test_fake_input(c, f.type, f.detail, XCB_CURRENT_TIME,
                        f.type == XCB_MOTION_NOTIFY ? x_.root() : XCB_NONE, f.x, f.y, 0);
  // Processed before we return, so that what the caller checks next sees
  // the pointer where it was sent.
  x_.sync();
  x_.drain();
}
