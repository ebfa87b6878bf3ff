#include "channel/helper.h"
#include "channel/refusal.h"
#include "screen/geometry.h"

// A zoom is bound to the latest screenshot as every action is: it names
// that screenshot and a rectangle of its pixels, and everything is judged
// before anything is captured.
asio::awaitable<JsonObject> Helper::zoom(const Request& request) {
  if (!latest || !request.screenshotId || *request.screenshotId != latest->id) {
    throw Refusal::denied("stale_screenshot");
  }
  const Geometry::Bounds bounds = sizeBounds(request);
  if (!request.x || !request.y || !request.width || !request.height) {
    throw Refusal::denied("invalid_request");
  }
  const Capture& from = *latest;
  const std::optional<Rect> region =
      Geometry::region(from, *request.x, *request.y, *request.width, *request.height);
  if (!region) throw Refusal::denied("out_of_bounds");
  ZoomSource source{from.display, from.frame, from.pid, from.started, *region};
  co_return co_await shoot(from.app, bounds, &source);
}
