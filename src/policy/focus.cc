#include "policy/focus.h"

namespace Focus {

// Unknown focus outranks focus elsewhere, which outranks a secure field: a
// password field of another application is reported as elsewhere.
std::optional<std::string> keyboardRefusal(int32_t targetPid, std::optional<int32_t> focusedPid,
                                           const std::optional<std::string>& subrole,
                                           bool subroleKnown) {
  if (!focusedPid) return "focus_unknown";
  if (!subroleKnown) return "focus_unknown";
  if (*focusedPid != targetPid) return "focus_elsewhere";
  if (!subrole) return std::nullopt;
  if (*subrole == secureSubrole) return "secure_field";
  return std::nullopt;
}

std::optional<std::string> typingRefusal(int32_t targetPid, const FocusedElement& element) {
  if (!element.readable) return "focus_unknown";
  // The port says whether the field is secure; the rule reads that as the
  // secure subrole.
  const std::optional<std::string> subrole =
      element.secure ? std::optional(secureSubrole) : std::nullopt;
  if (auto code = keyboardRefusal(targetPid, element.pid, subrole, element.roleKnown)) return code;
  if (element.terminal) return "click_only";
  return std::nullopt;
}

}  // namespace Focus
