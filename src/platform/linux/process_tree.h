#pragma once

// Processes as /proc shows them: what program a process runs, and which
// processes are the helper's host.

#include <cstdint>
#include <map>
#include <optional>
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

// The helper's parent (`parent`, as getppid() gave it) and every ancestor
// above it up to, not including, pid 1, each with its start time; empty when
// a link of that chain cannot be read.
std::optional<std::map<int32_t, uint64_t>> hostChain(int32_t parent);

// The helper's hosts, as a list of applications asks after them for every
// application it holds. Read once and kept: a process only ever loses
// ancestors (an orphan goes to an ancestor that reaps orphans, or to pid 1),
// so the chain is read again only when the helper's parent changed. A
// process that once was a host stays one for as long as it runs, which only
// ever shields more; its start time tells a later process given the same
// pid apart, so no newcomer inherits the shield.
class HostProcesses {
 public:
  // Brings the hosts up to date; false when a link of the chain cannot be
  // read (then nobody can be told apart from the host).
  bool refresh();
  // Whether the process holding `pid` now is one of the hosts. A host whose
  // start cannot be read any more still counts: it is on its way out.
  bool holds(int32_t pid) const;

 private:
  std::map<int32_t, uint64_t> hosts_;  // pid -> start time
  std::optional<int32_t> parent_;      // the parent the chain was read under
};
