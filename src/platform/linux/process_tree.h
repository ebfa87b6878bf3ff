#pragma once

// Processes as /proc shows them: what program a process runs, and which
// processes are the helper's host.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A whole file's bytes (a /proc entry, a configuration); empty when it
// cannot be read.
std::optional<std::string> readWhole(const std::string& path);

// The names the process goes by (see processNames); empty when its
// executable cannot be read: gone, another user's, or one that made itself
// unreadable (as password prompts do).
std::optional<std::vector<std::string>> programNamesOfPid(int32_t pid);

// The parent pid in the text of /proc/PID/stat, whose second field (the
// command name in parentheses) may itself hold spaces and parentheses.
std::optional<int32_t> parentInStat(const std::string& stat);
// The start time in the same text (clock ticks after boot).
std::optional<uint64_t> startTimeInStat(const std::string& stat);

// When the process holding `pid` now started: a later process given the
// same pid started later. Empty when no process holds it.
std::optional<uint64_t> processStartOfPid(int32_t pid);

// The file the process runs, as the kernel resolved it when it started;
// empty when it cannot be read (gone, or another user's).
std::optional<std::string> executableOfPid(int32_t pid);

// The helper's parent and every ancestor above it up to, not including,
// pid 1; empty when a link of that chain cannot be read.
std::optional<std::set<int32_t>> hostPids();
