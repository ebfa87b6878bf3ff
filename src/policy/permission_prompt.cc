/*
 * Refuses with "invalid_request" any other operation that carries a pane, and any prompt request
 * whose keys are not exactly id, op and pane or whose pane is neither screen nor accessibility; no
 * value means the request is accepted.
 */
#include "policy/permission_prompt.h"

namespace PermissionPrompt {

const std::set<std::string>& fields() {
  static const std::set<std::string> kFields{"id", "op", "pane"};
  return kFields;
}

std::optional<std::string> refusal(const std::string& requestOp, const std::set<std::string>& keys,
                                   const std::optional<std::string>& pane) {
  if (requestOp != op) {
    if (pane) return "invalid_request";
    return std::nullopt;
  }
  // Set equality, so an extra key refuses as surely as a missing one.
  if (keys != fields()) return "invalid_request";
  if (!pane) return "invalid_request";
  if (*pane == "screen" || *pane == "accessibility") return std::nullopt;
  return "invalid_request";
}

}  // namespace PermissionPrompt
