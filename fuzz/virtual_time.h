#pragma once

#include <chrono>

// The helper's pauses wait on CLOCK_BOOTTIME. In a fuzzer that clock is
// moved forward by the harness instead of waited for, so a 0.3 s settle
// costs nothing and an input replays the same way every time. Linking
// virtual_time.cc into a program is what makes its boot clock virtual.
void advanceBootClock(std::chrono::nanoseconds by);
