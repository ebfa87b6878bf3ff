// The frame shared by the four input operations: tie the request to the
// latest screenshot, run the operation, answer with a fresh screenshot.

#include "actions/settle.h"
#include "channel/helper.h"

asio::awaitable<JsonObject> Helper::input(const Request& request) {
  // Keyboard operations need full access, so click-tier applications are
  // refused before their own fields are even looked at.
  const bool full = request.op == "type_text" || request.op == "press_key";
  const Capture aimed = target(request, full);

  if (request.op == "click") {
    click(request, aimed);
  } else if (request.op == "scroll") {
    scroll(request, aimed);
  } else if (request.op == "type_text") {
    co_await typeText(request, aimed);
  } else {
    co_await pressKey(request, aimed);
  }

  // The screenshot the action used no longer shows the desktop.
  latest.reset();
  co_await pause(kSettle);
  co_return co_await screenshot(aimed.app);
}
