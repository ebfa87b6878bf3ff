/*
 * Decides whether an action at a point may go ahead by comparing live window and pointer-receiver
 * data with a Capture: refusal checks the topmost window under the point, receiverRefusal checks
 * which process the desktop says takes the event, and stable picks the windows a capture may later
 * accept.
 */
#include "screen/hit.h"

#include <algorithm>

namespace {

bool contains(const std::vector<WindowFrame>& list, const WindowFrame& frame) {
  return std::find(list.begin(), list.end(), frame) != list.end();
}

}  // namespace

namespace Hit {

// Only the frontmost window at the point matters: it is what a click lands on.
std::optional<std::string> refusal(const std::vector<WindowFrame>& windows, Point at,
                                   const Capture& capture) {
  // The list runs front to back, so the first window that contains the point is the topmost one.
  auto front = std::find_if(windows.begin(), windows.end(),
                            [&](const WindowFrame& w) { return w.bounds.contains(at); });
  if (front == windows.end()) return "covered_window";
  if (front->pid != capture.pid) return "covered_window";
  // Equality covers id, pid and bounds, so a moved or resized window gives window_changed.
  if (contains(capture.windows, *front)) return std::nullopt;
  return "window_changed";
}

std::optional<std::string> receiverRefusal(const PointerReceiver& receiver,
                                           const Capture& capture) {
  if (receiver.kind != PointerReceiver::Kind::window) return "covered_window";
  if (receiver.pid != capture.pid) return "covered_window";
  return std::nullopt;
}

std::vector<WindowFrame> stable(const std::vector<WindowFrame>& before,
                                const std::vector<WindowFrame>& after, int32_t pid) {
  std::vector<WindowFrame> kept;
  for (const auto& w : after)
    if (w.pid == pid && contains(before, w)) kept.push_back(w);
  return kept;
}

}  // namespace Hit
