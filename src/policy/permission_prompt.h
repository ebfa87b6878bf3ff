#pragma once

#include <optional>
#include <set>
#include <string>

// The one exact shape in which a permission prompt may be asked for, and the
// rule that no other operation carries a pane.
namespace PermissionPrompt {

inline const std::string op = "requestPermission";
const std::set<std::string>& fields();

std::optional<std::string> refusal(const std::string& op, const std::set<std::string>& fields,
                                   const std::optional<std::string>& pane);

}  // namespace PermissionPrompt
