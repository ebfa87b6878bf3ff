#include "channel/helper.h"
#include "channel/refusal.h"
#include "screen/geometry.h"
#include "screen/hit.h"

Point Helper::point(const Request& request, const Capture& capture) {
  if (!request.x || !request.y) throw Refusal::denied("out_of_bounds");
  auto mapped = Geometry::point(capture, *request.x, *request.y);
  if (!mapped) throw Refusal::denied("out_of_bounds");
  // The checks look where the event will really land, and the event is
  // posted there: a point the desktop moves (to a whole pixel, say) could
  // otherwise pass the check in one window and land in its neighbour.
  const Point landing = platform_.pointerLanding(*mapped);
  requireHit(landing, capture);
  return landing;
}

void Helper::requireHit(Point at, const Capture& capture) {
  if (auto code = Hit::refusal(windowList(), at, capture)) throw Refusal::denied(*code);
  // The inventory holds top-level windows only; the desktop knows which
  // window, however deep, takes the event, and whether a grab diverts it.
  if (auto code = Hit::receiverRefusal(platform_.pointerReceiver(at), capture)) {
    throw Refusal::denied(*code);
  }
  requireSameProcess(capture);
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
  requireSameProcess(capture);
  return capture;
}
