#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// Synthetic pointer input through XTEST. Every call works out all of its
// events first and sends nothing when one of them cannot be made. A press
// or a wheel is posted in one step with its last check, with the server
// held: the pointer goes to the pixel, the server is asked that the
// pointer is there, that the window there is process `pid`'s, that no
// other client holds the pointer or has bound that button with the
// modifiers the event will carry; then the press or wheel is posted and
// processed before anyone else may act. The checks that wait (for a grab
// to end) ran before, outside the step.
class X11Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}

  PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid);
  PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid);

 private:
  struct Fake {
    uint8_t type;
    uint8_t detail;
    int16_t x = 0;
    int16_t y = 0;
  };
  // Sends the events; each press (a wheel click is one) only after the
  // pixel of the motion before it passed `reaches`.
  PointerPosting send(const std::vector<Fake>& fakes, int32_t pid);
  void fake(const Fake& f);
  // Whether a press of `button` at the pixel goes to process `pid` now.
  bool reaches(int16_t px, int16_t py, uint8_t button, int32_t pid);

  X11Connection& x_;
};
