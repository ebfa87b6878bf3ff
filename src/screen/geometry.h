#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/rect.h"
#include "screen/capture.h"

// Screenshot sizing and the mapping from screenshot pixels to screen points.
namespace Geometry {

// The pixel size to request for a display frame: the longer side at most
// 1440, never enlarged, neither side below 1.
std::pair<int64_t, int64_t> size(const Rect& frame);
// The screen point under pixel (x, y) of the capture, or empty when the
// pixel lies outside the image.
std::optional<Point> point(const Capture& capture, double x, double y);

}  // namespace Geometry
