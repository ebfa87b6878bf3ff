// Placeholders until the policy lands; this file is deleted then.
#include "channel/helper.h"
#include "channel/refusal.h"

// Every permission check throws "permission_missing" and every typing check "focus_unknown", so
// neither lets a call proceed.
void Helper::check(const std::string&, bool) { throw Refusal::denied("permission_missing"); }
void Helper::typingAllowed(const Capture&) { throw Refusal::denied("focus_unknown"); }
// Every name is blocked, no click is allowed and every key counts as blocked.
std::string Helper::tier(const std::string&) const { return "blocked"; }
bool Helper::clickAllowed(const std::string&, const std::optional<std::string>&) const {
  return false;
}
bool Helper::keyBlocked(const std::string&, const std::vector<std::string>&) const { return true; }
