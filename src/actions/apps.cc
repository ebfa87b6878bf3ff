// The operations on applications as a whole: listing, approval, activation.

#include "actions/settle.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

// More than this many approved applications is refused outright: a host
// that approves everything has stopped choosing.
constexpr size_t kMaxApproved = 30;

}  // namespace

JsonObject Helper::apps() {
  JsonArray list;
  for (const RunningApplication& app : platform_.runningApplications()) {
    if (!app.regular || !app.bundleId) continue;
    JsonObject entry;
    entry["bundleId"] = *app.bundleId;
    entry["name"] = app.name.value_or(*app.bundleId);
    entry["tier"] = tier(*app.bundleId);
    list.emplace_back(std::move(entry));
  }
  return JsonObject{{"apps", std::move(list)}};
}

JsonObject Helper::setApproved(const Request& request) {
  // Validated whole before anything changes, so a refused list leaves the
  // previous approval in force.
  if (!request.approved || request.approved->size() > kMaxApproved) {
    throw Refusal::denied("invalid_approval");
  }
  for (const std::string& id : *request.approved) {
    if (tier(id) == "blocked") throw Refusal::denied("invalid_approval");
  }
  approved = std::set<std::string>(request.approved->begin(), request.approved->end());
  latest.reset();
  return JsonObject{{"approved", true}};
}

asio::awaitable<JsonObject> Helper::activateApp(const Request& request) {
  if (!request.app) throw Refusal::denied("invalid_request");
  const std::string app = *request.app;
  check(app, false);

  const std::vector<RunningApplication> running = platform_.applicationsWithBundleId(app);
  int32_t pid = 0;
  if (!running.empty()) {
    pid = running.front().pid;
  } else {
    const std::optional<std::string> installed = platform_.applicationFile(app);
    if (!installed) throw Refusal::denied("app_unavailable");
    // The call captures only a reference into this frame: GCC 12 destroys
    // non-trivial temporaries of a co_await expression twice.
    const std::string file = *installed;
    const RunningApplication launched =
        co_await offload([this, &file] { return platform_.launch(file); });
    // A cancel may have arrived while the launch ran.
    check(app, false);
    if (launched.bundleId != app) throw Refusal::denied("app_mismatch");
    pid = launched.pid;
  }
  requireRegular(pid);
  platform_.activate(pid);

  co_await pause(kSettle);
  co_return co_await screenshot(app);
}
