/*
 * Reads back a probe's JSON-lines log: probeLog loads every line, waitForLog polls until a single
 * line contains every needle, and logNumber takes the number that follows a key.
 */
#include "probe_log.h"

#include <cstdlib>
#include <fstream>

#include "session_processes.h"

std::vector<std::string> probeLog(const Probe& probe) {
  std::vector<std::string> lines;
  std::ifstream in(probe.log);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string waitForLog(const Probe& probe, const std::vector<std::string>& needles,
                       std::chrono::milliseconds timeout) {
  std::string found;
  // The whole file is reread on each poll, and found stays empty unless some line matched.
  waitUntil(
      [&] {
        for (const std::string& line : probeLog(probe)) {
          bool all = true;
          for (const std::string& n : needles) all = all && line.find(n) != std::string::npos;
          if (all) {
            found = line;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::optional<double> logNumber(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  // strtod starts right after the colon, so for key x a line holding "x":12.50 yields 12.5.
  return std::strtod(line.c_str() + at + needle.size(), nullptr);
}
