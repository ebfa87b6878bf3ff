// The policy as it applies on the running desktop: the built-in tables,
// made stricter by the desktop's own entries and by every other name an
// application goes by, never relaxed by them.
#include "channel/helper.h"
#include "policy/app_policy.h"
#include "text/identifier_case.h"

namespace {

int strictness(const std::string& tier) {
  if (tier == "blocked") return 2;
  if (tier == "click") return 1;
  return 0;
}

void tighten(std::string& tier, const std::string& other) {
  if (strictness(other) > strictness(tier)) tier = other;
}

// Whether the application answers to that identifier under any of its names.
bool goesBy(const RunningApplication& app, const std::string& lowered) {
  if (app.bundleId && lowerCaseIdentifier(*app.bundleId) == lowered) return true;
  for (const std::string& alias : app.aliases)
    if (lowerCaseIdentifier(alias) == lowered) return true;
  return false;
}

}  // namespace

std::string Helper::nameTier(const std::string& name) const {
  std::string tier = AppPolicy::tier(name);
  if (platform_.desktop() == Desktop::linuxDesktop) {
    if (auto own = LinuxDesktopPolicy::tier(name)) tighten(tier, *own);
  }
  return tier;
}

std::string Helper::tierAmong(const std::string& bundleId, std::optional<int32_t> pid,
                              const std::vector<RunningApplication>& running) const {
  std::string tier = nameTier(bundleId);
  const std::string lowered = lowerCaseIdentifier(bundleId);
  for (const RunningApplication& app : running) {
    if (app.pid != pid && !goesBy(app, lowered)) continue;
    if (app.shielded) return "blocked";
    if (app.bundleId) tighten(tier, nameTier(*app.bundleId));
    for (const std::string& alias : app.aliases) tighten(tier, nameTier(alias));
  }
  return tier;
}

std::string Helper::tier(const std::string& bundleId, std::optional<int32_t> pid) const {
  // A name that is blocked by itself needs no look at the desktop.
  if (nameTier(bundleId) == "blocked") return "blocked";
  return tierAmong(bundleId, pid, running());
}

const std::vector<RunningApplication>& Helper::running() const {
  if (!running_) running_ = platform_.runningApplications();
  return *running_;
}

std::string Helper::launchTier(const std::string& bundleId, const std::string& file) const {
  // What cannot be judged by its names is not launched at all.
  const std::optional<std::vector<std::string>> names = platform_.launchAliases(file);
  if (!names) return "blocked";
  std::string tier = nameTier(bundleId);
  for (const std::string& name : *names) tighten(tier, nameTier(name));
  return tier;
}

bool Helper::clickAllowed(const std::string& bundleId, const std::optional<std::string>& button,
                          std::optional<int32_t> pid) const {
  return AppPolicy::buttonAllowed(tier(bundleId, pid), button);
}

bool Helper::keyBlocked(const std::string& key, const std::vector<std::string>& modifiers) const {
  if (AppPolicy::blockedKey(key, modifiers)) return true;
  return platform_.desktop() == Desktop::linuxDesktop &&
         LinuxDesktopPolicy::blockedKey(key, modifiers, platform_.desktopNames());
}
