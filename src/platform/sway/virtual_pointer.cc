#include "platform/sway/virtual_pointer.h"

#include <wayland-client.h>

#include <chrono>
#include <cmath>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// One wheel notch in the axis units a mouse wheel reports (libinput's 15
// degrees per click), which toolkits turn back into one step.
constexpr int32_t kAxisPerNotch = 15;

uint32_t now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

VirtualPointer::VirtualPointer(WaylandConnection& wayland) : wayland_(wayland) {
  if (!wayland_.ready() || !wayland_.virtualPointers()) return;
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(wayland_.virtualPointers(),
                                                                    wayland_.seat());
  wayland_.roundtrip();
}

VirtualPointer::~VirtualPointer() {
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (wayland_.ready()) wayland_.roundtrip();
}

bool VirtualPointer::finish() {
  zwlr_virtual_pointer_v1_frame(pointer_);
  return wayland_.roundtrip();
}

bool VirtualPointer::moveTo(Point p, const Rect& layout) {
  if (!ready() || layout.w() < 1 || layout.h() < 1) return false;
  const double x = pixelOf(p.x) - layout.minX(), y = pixelOf(p.y) - layout.minY();
  if (x < 0 || y < 0 || x >= layout.w() || y >= layout.h()) return false;
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), static_cast<uint32_t>(x),
                                          static_cast<uint32_t>(y),
                                          static_cast<uint32_t>(layout.w()),
                                          static_cast<uint32_t>(layout.h()));
  return finish();
}

bool VirtualPointer::button(uint32_t code, bool down) {
  if (!ready()) return false;
  zwlr_virtual_pointer_v1_button(pointer_, now(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED
                                      : WL_POINTER_BUTTON_STATE_RELEASED);
  return finish();
}

bool VirtualPointer::wheel(int32_t vertical, int32_t horizontal) {
  if (!ready()) return false;
  const uint32_t time = now();
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  // Wayland's axes grow down and right: up and left are negative.
  if (vertical)
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(-kAxisPerNotch * vertical), -vertical);
  if (horizontal)
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, time, WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                          wl_fixed_from_int(-kAxisPerNotch * horizontal),
                                          -horizontal);
  return finish();
}
