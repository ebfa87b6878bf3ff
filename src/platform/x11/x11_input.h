#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// Synthetic pointer input through XTEST. Every call works out all of its
// events first and sends nothing when one of them cannot be made.
class X11Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}

  bool postMouse(const std::vector<MouseEvent>& events);
  bool postScroll(const ScrollEvent& event);

 private:
  struct Fake {
    uint8_t type;
    uint8_t detail;
    int16_t x = 0;
    int16_t y = 0;
  };
  void send(const std::vector<Fake>& fakes);

  X11Connection& x_;
};
