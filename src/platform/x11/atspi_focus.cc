#include "platform/x11/atspi_focus.h"

std::optional<FocusRole> focusedRole(int32_t, std::chrono::milliseconds) { return std::nullopt; }
void enableAccessibility() {}
