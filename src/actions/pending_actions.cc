// Placeholders until the operations land; this file is deleted then.
#include "channel/helper.h"
#include "channel/refusal.h"

JsonObject Helper::apps() { throw Refusal::denied("unknown_operation"); }
JsonObject Helper::setApproved(const Request&) { throw Refusal::denied("unknown_operation"); }
asio::awaitable<JsonObject> Helper::activateApp(const Request&) {
  throw Refusal::denied("unknown_operation");
  co_return JsonObject{};
}
asio::awaitable<JsonObject> Helper::input(const Request&) {
  throw Refusal::denied("unknown_operation");
  co_return JsonObject{};
}
void Helper::click(const Request&, const Capture&) {}
void Helper::scroll(const Request&, const Capture&) {}
asio::awaitable<void> Helper::typeText(const Request&, const Capture&) { co_return; }
void Helper::pressKey(const Request&, const Capture&) {}
