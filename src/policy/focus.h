#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// Whether keyboard focus is safe for typing into the target process.
namespace Focus {

inline const std::string secureSubrole = "AXSecureTextField";

std::optional<std::string> keyboardRefusal(int32_t targetPid, std::optional<int32_t> focusedPid,
                                           const std::optional<std::string>& subrole,
                                           bool subroleKnown);

// The same for an element the port read: unknown when it could not be
// read; a terminal, whichever application embeds it, refuses as a
// terminal's own tier does ("click_only"): keys typed there run as commands.
std::optional<std::string> typingRefusal(int32_t targetPid, const FocusedElement& element);

}  // namespace Focus
