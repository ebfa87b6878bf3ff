// The operations on applications as a whole: listing, approval, activation.

#include <algorithm>

#include "actions/settle.h"
#include "actions/windows_mark.h"
#include "channel/boot_clock.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

// More than this many approved applications is refused outright: a host
// that approves everything has stopped choosing.
constexpr size_t kMaxApproved = 30;

}  // namespace

JsonObject Helper::apps() {
  // A desktop the helper cannot fully see would be listed in part, as if
  // that were all there is.
  if (platform_.desktop() == Desktop::linuxDesktop && !platform_.screenCaptureAllowed())
    throw Refusal::denied("permission_missing");
  const std::vector<RunningApplication> running = platform_.runningApplications();
  JsonArray list;
  for (const RunningApplication& app : running) {
    if (!app.regular || !app.bundleId) continue;
    JsonObject entry;
    entry["bundleId"] = *app.bundleId;
    entry["name"] = app.name.value_or(*app.bundleId);
    // The tier the checks will apply: every application going by this
    // identifier counts, so two of them show the same tier.
    entry["tier"] = tierAmong(*app.bundleId, std::nullopt, running);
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
  std::optional<std::vector<RunningApplication>> running;
  for (const std::string& id : *request.approved) {
    if (nameTier(id) == "blocked") throw Refusal::denied("invalid_approval");
    // Read once, and only when some name needs it.
    if (!running) running = platform_.runningApplications();
    if (tierAmong(id, std::nullopt, *running) == "blocked")
      throw Refusal::denied("invalid_approval");
  }
  approved = std::set<std::string>(request.approved->begin(), request.approved->end());
  latest.reset();
  return JsonObject{{"approved", true}};
}

asio::awaitable<JsonObject> Helper::activateApp(const Request& request) {
  if (!request.app) throw Refusal::denied("invalid_request");
  const std::string app = *request.app;
  const Geometry::Bounds bounds = sizeBounds(request);
  check(app, false);

  const std::vector<RunningApplication> running = platform_.applicationsWithBundleId(app);
  int32_t pid = 0;
  std::optional<BootClock::time_point> launchedAt;
  std::optional<WindowsMark> mark;
  if (!running.empty()) {
    pid = running.front().pid;
  } else {
    const std::optional<std::string> installed = platform_.applicationFile(app);
    if (!installed) throw Refusal::denied("app_unavailable");
    // Nothing starts that could not have been approved: an entry may carry
    // an innocent name and still run a blocked program. To the host it
    // looks unapproved, as a blocked application does.
    if (launchTier(app, *installed) == "blocked") throw Refusal::denied("app_not_approved");
    // The call captures only a reference into this frame: GCC 12 destroys
    // non-trivial temporaries of a co_await expression twice.
    const std::string file = *installed;
    const auto started = BootClock::now();
    mark.emplace(platform_);
    RunningApplication launched;
    try {
      launched = co_await offload([this, &file] {
        return platform_.launch(file, [this] { return cancellation.isStopped(); });
      });
    } catch (const PlatformError&) {
      if (cancellation.isStopped()) throw Refusal::denied("cancelled");
      throw;
    }
    // A cancel may have arrived while the launch ran; and what started is
    // judged by its own names too.
    check(app, false, launched.pid);
    if (launched.bundleId != app) throw Refusal::denied("app_mismatch");
    pid = launched.pid;
    launchedAt = started;
  }
  requireRegular(pid);
  platform_.activate(pid);

  co_await pause(kSettle);
  // A window just mapped is often still blank: its first screenshot waits
  // until it has drawn, within what is left of the launch's time.
  if (launchedAt) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *launchedAt + kLaunchLimit - BootClock::now());
    co_await awaitFirstDrawing(pid, std::max(left, std::chrono::milliseconds(0)));
  }
  co_return co_await screenshot(app, bounds);
}
