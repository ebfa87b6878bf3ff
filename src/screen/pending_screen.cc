// Placeholders until screen observation lands; this file is deleted then.
#include "channel/helper.h"
#include "channel/refusal.h"

std::vector<WindowFrame> Helper::windowList() { return {}; }
asio::awaitable<JsonObject> Helper::screenshot(std::string) {
  throw Refusal::denied("no_visible_window");
  co_return JsonObject{};
}
Point Helper::point(const Request&, const Capture&) { throw Refusal::denied("out_of_bounds"); }
Capture Helper::target(const Request&, bool) { throw Refusal::denied("stale_screenshot"); }
