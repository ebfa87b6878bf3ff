// The frame shared by the input operations: tie the request to the latest
// screenshot, run the operation, answer with a fresh screenshot.

#include "actions/modifiers.h"
#include "actions/settle.h"
#include "actions/windows_mark.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

// Nothing posted yet, in the terms of the operation: its counts start at
// zero, the others stay unset.
Posted nothingPosted(const std::string& op) {
  Posted posted;
  if (op == "click" || op == "drag") posted.presses = 0;
  if (op == "scroll") posted.lines = 0;
  if (op == "type_text") posted.typed = 0;
  if (op == "press_key") posted.keys = 0;
  if (op == "move") posted.moved = false;
  return posted;
}

}  // namespace

asio::awaitable<JsonObject> Helper::input(const Request& request) {
  posted_ = nothingPosted(request.op);
  postingBegun_ = false;
  // Once posting has begun, every error tells the host what had gone out
  // before it, a failure of the desktop as much as a refusal: the events
  // stay posted. An error before it leaves the answer as it always was.
  try {
    co_return co_await act(request);
  } catch (const Refusal& refusal) {
    if (!postingBegun_) throw;
    throw refusal.afterPosting(posted_);
  } catch (...) {
    if (!postingBegun_) throw;
    throw Refusal::denied("desktop_action_failed").afterPosting(posted_);
  }
}

asio::awaitable<JsonObject> Helper::act(const Request& request) {
  // Keyboard operations need full access, so click-tier applications are
  // refused before their own fields are even looked at; a click with
  // modifiers presses keys too.
  const bool full =
      request.op == "type_text" || request.op == "press_key" || modifiedClick(request);
  const Capture aimed = target(request, full);
  // Judged before anything is posted, like every field of the request.
  const std::optional<std::chrono::milliseconds> settle = settlePause(request.settle);
  if (!settle) throw Refusal::denied("invalid_request");
  const Geometry::Bounds bounds = sizeBounds(request);

  // Windows the operation opens count from here.
  const WindowsMark mark(platform_);
  if (request.op == "click") {
    co_await click(request, aimed);
  } else if (request.op == "scroll") {
    scroll(request, aimed);
  } else if (request.op == "move") {
    move(request, aimed);
  } else if (request.op == "drag") {
    co_await drag(request, aimed);
  } else if (request.op == "type_text") {
    co_await typeText(request, aimed);
  } else {
    co_await pressKey(request, aimed);
  }

  // The screenshot the action used no longer shows the desktop.
  latest.reset();
  co_await pause(*settle);
  co_await awaitFirstDrawing(aimed.pid, kFirstDrawLimit);
  co_return co_await screenshotAfterAction(aimed.app, bounds);
}

asio::awaitable<JsonObject> Helper::screenshotAfterAction(const std::string& app,
                                                          Geometry::Bounds bounds) {
  // The action worked and may have closed the application's last window (a
  // return in a dialog): that is its outcome, not an error. Nothing is
  // left to act on, so there is no screenshot to name.
  try {
    co_return co_await screenshot(app, bounds);
  } catch (const Refusal& refusal) {
    if (refusal.code() != "no_visible_window") throw;
  }
  co_return JsonObject{{"app", app}, {"noWindow", true}};
}
