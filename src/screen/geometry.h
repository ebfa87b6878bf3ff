#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/rect.h"
#include "screen/capture.h"

// Screenshot sizing and the mapping from screenshot pixels to screen points.
namespace Geometry {

// The longest side a screenshot has unless the host asks for less, and the
// least it may ask for: smaller images would leave too little to point at.
inline constexpr int64_t kMaxSide = 1440;
inline constexpr int64_t kMinSide = 64;
// The same two limits as pixel counts, for a host that budgets pixels.
inline constexpr int64_t kMaxPixels = kMaxSide * kMaxSide;
inline constexpr int64_t kMinPixels = kMinSide * kMinSide;

// What an answering image may be at most: its longer side, and (when the
// host set one) its width times its height.
struct Bounds {
  int64_t longest = kMaxSide;
  std::optional<int64_t> pixels;
};

// The pixel size to request for a display frame: within `bounds`, never
// enlarged, neither side below 1.
std::pair<int64_t, int64_t> size(const Rect& frame, const Bounds& bounds);
std::pair<int64_t, int64_t> size(const Rect& frame, int64_t longest = kMaxSide);
// The longest side for a request's "maxSide": 1440 when absent; empty when
// outside 64 to 1440.
std::optional<int64_t> longestSide(std::optional<int64_t> requested);
// The bounds for a request's "maxSide" and "maxPixels"; empty when either
// is out of range (the pixels 64x64 to 1440x1440).
std::optional<Bounds> bounds(std::optional<int64_t> maxSide, std::optional<int64_t> maxPixels);
// The screen point under pixel (x, y) of the capture, or empty when the
// pixel lies outside the image.
std::optional<Point> point(const Capture& capture, double x, double y);

// The part of the screen the capture's pixels x..x+width, y..y+height show,
// widened to whole screen pixels; empty unless that rectangle is at least
// one pixel each way and lies inside the image.
std::optional<Rect> region(const Capture& capture, double x, double y, int64_t width,
                           int64_t height);

// How to show `region` of `display` within `bounds`: capture the display at
// `width` x `height` and keep `crop` of it (whole pixels of that image), which
// shows exactly `shown` of the screen. At the screen's own resolution unless
// the bounds need less.
struct ZoomPlan {
  int64_t width = 0;
  int64_t height = 0;
  int64_t cropX = 0;
  int64_t cropY = 0;
  int64_t cropWidth = 0;
  int64_t cropHeight = 0;
  Rect shown;
};
ZoomPlan zoom(const Rect& display, const Rect& region, const Bounds& bounds);

}  // namespace Geometry
