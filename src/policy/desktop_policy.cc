// The policy as it applies on the running desktop: the built-in tables,
// made stricter by the desktop's own entries, never relaxed by them.
#include "channel/helper.h"
#include "policy/app_policy.h"

namespace {

int strictness(const std::string& tier) {
  if (tier == "blocked") return 2;
  if (tier == "click") return 1;
  return 0;
}

}  // namespace

std::string Helper::tier(const std::string& bundleId) const {
  std::string tier = AppPolicy::tier(bundleId);
  if (platform_.desktop() == Desktop::x11) {
    auto own = X11Policy::tier(bundleId);
    if (own && strictness(*own) > strictness(tier)) tier = *own;
  }
  return tier;
}

bool Helper::clickAllowed(const std::string& bundleId,
                          const std::optional<std::string>& button) const {
  return AppPolicy::buttonAllowed(tier(bundleId), button);
}

bool Helper::keyBlocked(const std::string& key, const std::vector<std::string>& modifiers) const {
  if (AppPolicy::blockedKey(key, modifiers)) return true;
  return platform_.desktop() == Desktop::x11 && X11Policy::blockedKey(key, modifiers);
}
