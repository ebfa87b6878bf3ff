#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whether keyboard focus is safe for typing into the target process.
namespace Focus {

inline const std::string secureSubrole = "AXSecureTextField";

std::optional<std::string> keyboardRefusal(int32_t targetPid, std::optional<int32_t> focusedPid,
                                           const std::optional<std::string>& subrole,
                                           bool subroleKnown);

}  // namespace Focus
