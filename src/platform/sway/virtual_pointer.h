#pragma once

// The helper's own pointer device on the compositor's seat, made once and
// held for the helper's lifetime (sway 1.7 crashes when the last pointer
// device goes away while Xwayland runs, so devices are not made and
// dropped per click). Each call sends one complete pointer frame and waits
// until the compositor has handled it.

#include <cmath>
#include <cstdint>

#include "platform/rect.h"
#include "platform/sway/wayland_connection.h"

struct zwlr_virtual_pointer_v1;

class VirtualPointer {
 public:
  explicit VirtualPointer(WaylandConnection& wayland);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  bool ready() const { return pointer_ && wayland_.ready(); }
  // To the whole pixel holding `p`, `layout` being the box around every
  // output (the space absolute motion spans).
  bool moveTo(Point p, const Rect& layout);
  // A Linux button code (BTN_LEFT, BTN_RIGHT).
  bool button(uint32_t code, bool down);
  // Wheel notches: vertical up positive, horizontal left positive.
  bool wheel(int32_t vertical, int32_t horizontal);

 private:
  bool finish();

  WaylandConnection& wayland_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};
