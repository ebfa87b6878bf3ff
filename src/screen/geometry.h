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

// The pixel size to request for a display frame: the longer side at most
// `longest` (1440 unless the host asked for less), never enlarged, neither
// side below 1.
std::pair<int64_t, int64_t> size(const Rect& frame, int64_t longest = kMaxSide);
// The longest side for a request's "maxSide": 1440 when absent; empty when
// outside 64 to 1440.
std::optional<int64_t> longestSide(std::optional<int64_t> requested);
// The screen point under pixel (x, y) of the capture, or empty when the
// pixel lies outside the image.
std::optional<Point> point(const Capture& capture, double x, double y);

}  // namespace Geometry
