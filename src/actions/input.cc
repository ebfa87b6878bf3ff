// The frame shared by the input operations: tie the request to the latest
// screenshot, run the operation, answer with a fresh screenshot.

#include "actions/modifiers.h"
#include "actions/settle.h"
#include "actions/windows_mark.h"
#include "channel/helper.h"
#include "channel/refusal.h"

asio::awaitable<JsonObject> Helper::input(const Request& request) {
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
  co_return co_await screenshot(aimed.app, bounds);
}
