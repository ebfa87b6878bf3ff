#include "screen/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t side(double scaled) {
  // Display frames are finite; anything else gets the smallest image.
  if (!std::isfinite(scaled) || scaled < 1) return 1;
  // A size that is whole in exact arithmetic may come out a hair below it
  // (1080 * 64 / 1440); the pixel budget is enforced on the result anyway.
  return static_cast<int64_t>(std::trunc(scaled + 1e-7));
}

// The factor (at most 1) that brings a w x h picture within `bounds`.
double factor(double w, double h, const Geometry::Bounds& bounds) {
  const double longer = w <= h ? h : w;
  // A zero side gives an infinite quotient and so no scaling.
  double scale = std::min(static_cast<double>(bounds.longest) / longer, 1.0);
  if (bounds.pixels) scale = std::min(scale, std::sqrt(static_cast<double>(*bounds.pixels) / (w * h)));
  return scale;
}

// The screen point under pixel (x, y) of the capture, edges included.
Point mapped(const Capture& capture, double x, double y) {
  // Multiply before dividing, so whole pixels of an unscaled image map exactly.
  const Rect& f = capture.shown ? *capture.shown : capture.frame;
  return Point{f.minX() + (f.w() * x) / static_cast<double>(capture.width),
               f.minY() + (f.h() * y) / static_cast<double>(capture.height)};
}

// Shrinks a w x h size until it holds at most `pixels`: the square root
// above may round a hair high.
void fit(int64_t& w, int64_t& h, std::optional<int64_t> pixels) {
  if (!pixels) return;
  while (w * h > *pixels && (w > 1 || h > 1)) {
    if (w >= h) --w;
    else --h;
  }
}

}  // namespace

namespace Geometry {

std::pair<int64_t, int64_t> size(const Rect& frame, const Bounds& bounds) {
  const double w = frame.w(), h = frame.h();
  const double scale = factor(w, h, bounds);
  int64_t width = side(w * scale), height = side(scale * h);
  fit(width, height, bounds.pixels);
  return {width, height};
}

std::pair<int64_t, int64_t> size(const Rect& frame, int64_t longest) {
  return size(frame, Bounds{longest, std::nullopt});
}

std::optional<int64_t> longestSide(std::optional<int64_t> requested) {
  if (!requested) return kMaxSide;
  if (*requested < kMinSide || *requested > kMaxSide) return std::nullopt;
  return *requested;
}

std::optional<Bounds> bounds(std::optional<int64_t> maxSide, std::optional<int64_t> maxPixels) {
  const std::optional<int64_t> longest = longestSide(maxSide);
  if (!longest) return std::nullopt;
  if (maxPixels && (*maxPixels < kMinPixels || *maxPixels > kMaxPixels)) return std::nullopt;
  return Bounds{*longest, maxPixels};
}

std::optional<Point> point(const Capture& capture, double x, double y) {
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  if (!std::isfinite(y) || y < 0) return std::nullopt;
  // The right and bottom edges lie outside the image.
  if (x >= static_cast<double>(capture.width) || y >= static_cast<double>(capture.height)) {
    return std::nullopt;
  }
  return mapped(capture, x, y);
}

std::optional<Rect> region(const Capture& capture, double x, double y, int64_t width,
                           int64_t height) {
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0) return std::nullopt;
  if (width < 1 || height < 1 || width > capture.width || height > capture.height)
    return std::nullopt;
  if (x + static_cast<double>(width) > static_cast<double>(capture.width) ||
      y + static_cast<double>(height) > static_cast<double>(capture.height))
    return std::nullopt;
  const Point from = mapped(capture, x, y);
  const Point to = mapped(capture, x + static_cast<double>(width), y + static_cast<double>(height));
  // Whole screen pixels, outwards, but never past what the capture showed.
  const Rect& limit = capture.shown ? *capture.shown : capture.frame;
  const double left = std::max(std::floor(from.x), limit.minX());
  const double top = std::max(std::floor(from.y), limit.minY());
  const double right = std::min(std::ceil(to.x), limit.maxX());
  const double bottom = std::min(std::ceil(to.y), limit.maxY());
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

ZoomPlan zoom(const Rect& display, const Rect& region, const Bounds& bounds) {
  ZoomPlan plan;
  const double scale = factor(region.w(), region.h(), bounds);
  plan.width = side(display.w() * scale);
  plan.height = side(display.h() * scale);
  // The factors the whole image really has; never above `scale`, so the
  // kept part stays within the bounds.
  const double sx = static_cast<double>(plan.width) / display.w();
  const double sy = static_cast<double>(plan.height) / display.h();
  plan.cropX = std::clamp<int64_t>(static_cast<int64_t>(std::floor((region.minX() - display.minX()) * sx)), 0,
                                   plan.width - 1);
  plan.cropY = std::clamp<int64_t>(static_cast<int64_t>(std::floor((region.minY() - display.minY()) * sy)), 0,
                                   plan.height - 1);
  plan.cropWidth = std::min(side(region.w() * sx), plan.width - plan.cropX);
  plan.cropHeight = std::min(side(region.h() * sy), plan.height - plan.cropY);
  fit(plan.cropWidth, plan.cropHeight, bounds.pixels);
  plan.shown = Rect{display.minX() + static_cast<double>(plan.cropX) / sx,
                    display.minY() + static_cast<double>(plan.cropY) / sy,
                    static_cast<double>(plan.cropWidth) / sx, static_cast<double>(plan.cropHeight) / sy};
  return plan;
}

}  // namespace Geometry
