#pragma once

#include <chrono>
#include <cstdint>

// Whether the X client owning `window` on Xwayland (the X display this
// process was given) has read every event sent to it before now: a client
// answers _NET_WM_PING in turn with its other events. False when there is
// no X display, the client does not take pings, or no answer came in
// `wait`.
bool xwaylandClientCaughtUp(uint32_t window, std::chrono::milliseconds wait);
