#include "screen/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t side(double scaled) {
  // Display frames are finite; anything else gets the smallest image.
  if (!std::isfinite(scaled) || scaled < 1) return 1;
  return static_cast<int64_t>(std::trunc(scaled));
}

}  // namespace

namespace Geometry {

std::pair<int64_t, int64_t> size(const Rect& frame, int64_t longest) {
  const double w = frame.w(), h = frame.h();
  const double longer = w <= h ? h : w;
  // A zero side gives an infinite quotient and so no scaling.
  const double scale = std::min(static_cast<double>(longest) / longer, 1.0);
  return {side(w * scale), side(scale * h)};
}

std::optional<int64_t> longestSide(std::optional<int64_t> requested) {
  if (!requested) return kMaxSide;
  if (*requested < kMinSide || *requested > kMaxSide) return std::nullopt;
  return *requested;
}

std::optional<Point> point(const Capture& capture, double x, double y) {
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  if (!std::isfinite(y) || y < 0) return std::nullopt;
  // The right and bottom edges lie outside the image.
  if (x >= static_cast<double>(capture.width) || y >= static_cast<double>(capture.height)) {
    return std::nullopt;
  }
  // Multiply before dividing, so whole pixels of an unscaled image map exactly.
  const Rect& f = capture.frame;
  return Point{f.minX() + (f.w() * x) / static_cast<double>(capture.width),
               f.minY() + (f.h() * y) / static_cast<double>(capture.height)};
}

}  // namespace Geometry
