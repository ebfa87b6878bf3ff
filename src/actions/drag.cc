// The middle of "drag": the left button pressed at one pixel of the latest
// screenshot, carried along the straight line to another and let go there.

#include <algorithm>
#include <cmath>

#include "actions/drag_path.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

// Apart at most this many screen points: a text view extends a selection
// by where the pointer passes, and a toolkit given large jumps ends it
// short of the release (in GTK 4, a word short); a slider and a drag
// threshold see a steady travel.
constexpr double kDragStep = 4;
// A drag across a screen takes no more steps than this (their points
// spread further apart): each is checked, and waited for, on its own.
constexpr double kMaxDragSteps = 400;

}  // namespace

asio::awaitable<void> Helper::drag(const Request& request, const Capture& aimed) {
  if (request.button && *request.button != "left") throw Refusal::denied("invalid_request");
  const Point from = point(request, aimed);
  Request end = request;
  end.x = request.toX;
  end.y = request.toY;
  const Point to = point(end, aimed);

  // The points where the pointer will really be, each once.
  std::vector<Point> path;
  const double step = std::max(kDragStep, std::hypot(to.x - from.x, to.y - from.y) / kMaxDragSteps);
  for (const Point& p : dragPath(from, to, step)) {
    const Point landing = platform_.pointerLanding(p);
    if (path.empty() || !(path.back() == landing)) path.push_back(landing);
  }
  // One that goes nowhere is a click.
  if (path.size() < 2) throw Refusal::denied("invalid_request");

  // Every point is checked before the button goes down: a path or a drop
  // that leaves the application's windows is refused with nothing pressed.
  target(request, false);
  for (const Point& p : path) requireHit(p, aimed);

  // The drag runs on the worker: it waits between its points, and the
  // main executor must stay free to answer "busy" and "cancel". The call
  // is named before it is moved in (see offload).
  const int32_t pid = aimed.pid;
  auto post = [this, way = std::move(path), pid] { return platform_.postDrag(way, pid); };
  postingBegun_ = true;
  const DragPosting posting = co_await offload(std::move(post));
  // Let go early, the button was pressed all the same.
  if (posting == DragPosting::posted || posting == DragPosting::releasedEarly) posted_.presses = 1;
  switch (posting) {
    case DragPosting::posted: co_return;
    case DragPosting::unavailable: throw Refusal::denied("event_unavailable");
    case DragPosting::pressRefused:
    case DragPosting::releasedEarly: throw Refusal::denied("covered_window");
  }
  throw Refusal::denied("event_unavailable");
}
