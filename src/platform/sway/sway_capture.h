#pragma once

// Screenshots on sway: the output's pixels as the compositor shows them
// (screencopy into shared memory, without the cursor), and only the given
// areas of them kept; everything else black.

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/sway/wayland_connection.h"

class ScreenCopy {
 public:
  explicit ScreenCopy(WaylandConnection& wayland) : wayland_(wayland) {}

  // `display`: the output's logical rectangle; `shown`: the areas to keep,
  // in the same (layout) coordinates. Scaled to width x height. Throws
  // PlatformError when the compositor does not deliver the pixels.
  Image capture(const WaylandOutput& output, const Rect& display, const std::vector<Rect>& shown,
                int64_t width, int64_t height);

 private:
  WaylandConnection& wayland_;
};
