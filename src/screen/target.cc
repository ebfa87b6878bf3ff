#include "channel/helper.h"
#include "channel/refusal.h"
#include "screen/geometry.h"
#include "screen/hit.h"

Point Helper::point(const Request& request, const Capture& capture) {
  if (!request.x || !request.y) throw Refusal::denied("out_of_bounds");
  auto mapped = Geometry::point(capture, *request.x, *request.y);
  if (!mapped) throw Refusal::denied("out_of_bounds");
  if (auto code = Hit::refusal(windowList(), *mapped, capture)) throw Refusal::denied(*code);
  return *mapped;
}

// Every action must name what the host last saw, and that screen must still
// be there: same application, regular, frontmost, on an unchanged display.
Capture Helper::target(const Request& request, bool full) {
  if (!latest || !request.screenshotId || *request.screenshotId != latest->id) {
    throw Refusal::denied("stale_screenshot");
  }
  const Capture capture = *latest;
  check(capture.app, full, capture.pid);
  requireRegular(capture.pid);
  if (!(platform_.displayBounds(capture.display) == capture.frame)) {
    throw Refusal::denied("display_changed");
  }
  auto front = platform_.frontmostPid();
  if (!front || *front != capture.pid) throw Refusal::denied("app_not_frontmost");
  return capture;
}
