#pragma once

// Processes as /proc shows them: what program a process runs, and which
// processes are the helper's host.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The names the process goes by (see processNames); empty when its
// executable cannot be read: gone, another user's, or one that made itself
// unreadable (as password prompts do).
std::optional<std::vector<std::string>> programNamesOfPid(int32_t pid);

// The parent pid in the text of /proc/PID/stat, whose second field (the
// command name in parentheses) may itself hold spaces and parentheses.
std::optional<int32_t> parentInStat(const std::string& stat);

// The helper's parent and every ancestor above it up to, not including,
// pid 1; empty when a link of that chain cannot be read.
std::optional<std::set<int32_t>> hostPids();
