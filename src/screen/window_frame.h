#pragma once

#include <cstdint>

#include "platform/rect.h"

// One on-screen window as the inventory saw it.
struct WindowFrame {
  uint32_t id = 0;
  int32_t pid = 0;
  Rect bounds;

  // A window whose number, owner or bounds could not be read. It covers every
  // point and belongs to no process, so any hit check that meets it refuses.
  static WindowFrame unreadable() { return WindowFrame{0, -1, Rect::infinite()}; }

  bool operator==(const WindowFrame& o) const {
    return id == o.id && pid == o.pid && bounds == o.bounds;
  }
};
