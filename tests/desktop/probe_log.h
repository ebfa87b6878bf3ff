#pragma once

// A probe window of either test session, and its event log: one JSON
// line per event it received, which is what the desktop tests judge by.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A probe instance: its window and its event log.
struct Probe {
  pid_t pid = -1;
  std::filesystem::path log;
  std::string id;
};

// The probe's log lines so far.
std::vector<std::string> probeLog(const Probe& probe);
// Waits until a log line contains every needle; returns it, or "" after `timeout`.
std::string waitForLog(const Probe& probe, const std::vector<std::string>& needles,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
// The number a log line gives for `key`, or empty.
std::optional<double> logNumber(const std::string& line, const std::string& key);
