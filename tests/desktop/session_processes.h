#pragma once

// Processes of a private test session (X11 or sway): started in a process
// group of their own that goes down with the test binary, stopped by
// their group, and the session's accessibility switch.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct SpawnOptions {
  std::vector<std::string> env;  // "NAME=value" added to ours
  int out = -1;                  // stdout; -1 for /dev/null
  int err = -1;                  // stderr; -1 for /dev/null
};

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// SIGTERM to its group, SIGKILL after a second, and reaped.
void stopProcess(pid_t pid);
// org.a11y.Status IsEnabled on the session bus, as a user switches it.
void setAccessibilitySwitch(bool on);

template <class F>
bool waitUntil(F condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}
