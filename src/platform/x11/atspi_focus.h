#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The role of the element holding the keyboard focus inside one process,
// as its toolkit reports it on the accessibility bus.
struct FocusRole {
  bool secure = false;  // a password field
  std::string role;     // the toolkit's role name, e.g. "text", "push button"
};

// Empty when the bus, the application or its focused element does not
// answer within `budget`: the caller must treat that as unknown.
std::optional<FocusRole> focusedRole(int32_t pid, std::chrono::milliseconds budget);

// Asks the session's accessibility switch to turn on, so that toolkits
// started from now on expose their widgets. No effect without a session bus.
void enableAccessibility();
