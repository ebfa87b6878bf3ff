#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

// Time for the desktop to take in an activation or an action and redraw
// before the application is captured again.
inline constexpr std::chrono::milliseconds kSettle(300);

// How much longer the pause after an input operation lasts, at most, for a
// window of the application that appeared meanwhile to draw once: a dialog
// answered by a key may be mapped long before it has drawn anything.
inline constexpr std::chrono::milliseconds kFirstDrawLimit(2500);

// The longest settle pause a host may ask for: the helper is busy for all
// of it, and a cancel is heard only when it ends.
inline constexpr std::chrono::milliseconds kMaxSettle(10000);

// The pause after an input operation for the request's "settle" (in
// milliseconds): an application that draws late (a dialog that opens after
// the key that asked for it) gets longer, never less than the default,
// since a shorter pause would answer with a screen that has not caught up.
// A value below the default counts as the default; empty for a negative
// value or one above the longest.
inline std::optional<std::chrono::milliseconds> settlePause(std::optional<int64_t> requested) {
  if (!requested) return kSettle;
  if (*requested < 0 || *requested > kMaxSettle.count()) return std::nullopt;
  return std::max(kSettle, std::chrono::milliseconds(*requested));
}
