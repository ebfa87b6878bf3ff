#include <cmath>
#include <limits>

#include "channel/helper.h"

namespace {

bool isFinite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

// The entry as a window, or the marker when its number, owner or bounds
// cannot be read. Values outside the record's ranges cannot name a real
// window or process, and non-finite bounds no real place: both fail closed.
WindowFrame frameOf(const WindowRecord& record) {
  if (!record.number || *record.number < 0 ||
      *record.number > std::numeric_limits<uint32_t>::max()) {
    return WindowFrame::unreadable();
  }
  if (!record.ownerPid || *record.ownerPid < std::numeric_limits<int32_t>::min() ||
      *record.ownerPid > std::numeric_limits<int32_t>::max()) {
    return WindowFrame::unreadable();
  }
  if (!record.bounds || !isFinite(*record.bounds)) return WindowFrame::unreadable();
  return WindowFrame{static_cast<uint32_t>(*record.number), static_cast<int32_t>(*record.ownerPid),
                     *record.bounds};
}

}  // namespace

std::vector<WindowFrame> Helper::windowList() {
  auto records = platform_.windowList();
  if (!records) return {};
  std::vector<WindowFrame> frames;
  frames.reserve(records->size());
  for (const auto& record : *records) {
    // Invisible windows cannot be what the user sees at a point; NaN is not
    // greater than 0 either.
    if (record.alpha && !(*record.alpha > 0)) continue;
    frames.push_back(frameOf(record));
  }
  return frames;
}
