#pragma once

#include <chrono>

// Time for the desktop to take in an activation or an action and redraw
// before the application is captured again.
inline constexpr std::chrono::milliseconds kSettle(300);
