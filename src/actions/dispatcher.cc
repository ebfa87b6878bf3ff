#include "channel/helper.h"
#include "channel/refusal.h"

asio::awaitable<JsonObject> Helper::run(const Request& request) {
  running_.reset();  // the desktop moved on since the last request
  const std::string& op = request.op;
  if (op == "status") co_return status();
  if (op == "requestPermission") co_return requestPermission(request);
  if (op == "apps") co_return apps();
  if (op == "setApproved") co_return setApproved(request);
  if (op == "screenshot") {
    if (!request.app) throw Refusal::denied("invalid_request");
    const Geometry::Bounds bounds = sizeBounds(request);
    co_return co_await screenshot(*request.app, bounds);
  }
  if (op == "activate_app") co_return co_await activateApp(request);
  if (op == "zoom") co_return co_await zoom(request);
  if (op == "click" || op == "scroll" || op == "type_text" || op == "press_key" || op == "move" ||
      op == "drag") {
    co_return co_await input(request);
  }
  throw Refusal::denied("unknown_operation");
}

JsonObject Helper::status() {
  const bool screen = platform_.screenCaptureAllowed();
  const bool accessibility = platform_.accessibilityTrusted();
  return JsonObject{{"accessibility", accessibility}, {"screen", screen}};
}

JsonObject Helper::requestPermission(const Request& request) {
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  if (!request.pane) throw Refusal::denied("invalid_request");
  if (*request.pane == "screen") {
    platform_.requestScreenCapture();
  } else if (*request.pane == "accessibility") {
    platform_.requestAccessibility();
  } else {
    throw Refusal::denied("invalid_request");
  }
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  return status();
}
