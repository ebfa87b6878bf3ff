/*
 * Reads /proc to tell what program a process runs and whether a pid belongs to the helper's chain
 * of ancestors. executableOfPid reads the exe link, and programNamesOfPid adds the NUL-split
 * cmdline and hands both to processNames. statNumber parses the stat fields after the command
 * name; hostChain uses it to walk parent links up to pid 1, noting each start time. HostProcesses
 * keeps every pid it has ever seen in that chain and uses start times to tell a reused pid apart;
 * readWhole backs every read.
 */
#include "platform/linux/process_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "platform/linux/program_names.h"

namespace {

// Bounds the ancestor walk in hostChain: a deeper chain gives an empty result instead of a long
// loop.
constexpr int kMaxDepth = 256;

std::string procPath(int32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Each cmdline entry ends in a NUL, so a trailing NUL adds no empty part: "a\0\0b\0" gives {"a",
// "", "b"}.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> executableOfPid(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  char target[4096];
  // readlink writes no terminating NUL; a result that fills the whole buffer may be cut short, so
  // it is rejected.
  ssize_t n = readlink(procPath(pid, "exe").c_str(), target, sizeof target);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

std::optional<std::vector<std::string>> programNamesOfPid(int32_t pid) {
  std::optional<std::string> exe = executableOfPid(pid);
  if (!exe) return std::nullopt;
  std::vector<std::string> argv;
  // An unreadable cmdline leaves argv empty, and the names then come from the executable alone.
  if (std::optional<std::string> cmdline = readWhole(procPath(pid, "cmdline")))
    argv = splitNul(*cmdline);
  return processNames(*exe, argv);
}

namespace {

// Field `n` of /proc/PID/stat counted from 1 (pid, comm, state, ppid, ...),
// for fields after the command name, which ends at the last ')'.
std::optional<uint64_t> statNumber(const std::string& stat, int n) {
  // The last ')' is used because the command name may hold ')' itself: in "7 (a) b) S 1 ..." the
  // state field begins after "b)".
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  ++at;
  // Each round skips spaces to the start of `field` and, unless it is the one wanted, moves on to
  // the next space. For n=4 it stops on the state "S", then on "1".
  for (int field = 3; field <= n; ++field) {
    at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return std::nullopt;
    if (field == n) break;
    at = stat.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(stat.data() + at, stat.data() + stat.size(), value);
  if (ec != std::errc() || end == stat.data() + at) return std::nullopt;
  // A number must end at a space, a newline or the end of the text, so "12x" is rejected. An empty
  // number or an overflow fails in from_chars.
  if (end < stat.data() + stat.size() && *end != ' ' && *end != '\n') return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> parentInStat(const std::string& stat) {
  std::optional<uint64_t> value = statNumber(stat, 4);
  // A parent above INT32_MAX is rejected rather than wrapped.
  if (!value || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<uint64_t> startTimeInStat(const std::string& stat) { return statNumber(stat, 22); }

std::optional<uint64_t> processStartOfPid(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> stat = readWhole(procPath(pid, "stat"));
  if (!stat) return std::nullopt;
  return startTimeInStat(*stat);
}

std::optional<std::map<int32_t, uint64_t>> hostChain(int32_t parent) {
  std::map<int32_t, uint64_t> chain;
  int32_t pid = parent;
  for (int depth = 0; pid > 1; ++depth) {
    // A pid seen twice means the links formed a cycle, for instance through pid reuse during the
    // walk.
    if (depth == kMaxDepth || chain.contains(pid)) return std::nullopt;
    std::optional<std::string> stat = readWhole(procPath(pid, "stat"));
    if (!stat) return std::nullopt;
    std::optional<int32_t> above = parentInStat(*stat);
    std::optional<uint64_t> start = startTimeInStat(*stat);
    if (!above || !start) return std::nullopt;
    chain[pid] = *start;
    pid = *above;
  }
  return chain;
}

bool HostProcesses::refresh() {
  const auto parent = static_cast<int32_t>(getppid());
  // Before the first success parent_ is empty, so the chain is read then.
  if (parent_ == parent) return true;
  std::optional<std::map<int32_t, uint64_t>> chain = hostChain(parent);
  if (!chain) return false;
  // Hosts are only added or updated, never erased; parent_ is set only on success, so a failed
  // read is tried again next time.
  for (const auto& [pid, start] : *chain) hosts_[pid] = start;
  parent_ = parent;
  return true;
}

bool HostProcesses::holds(int32_t pid) const {
  const auto host = hosts_.find(pid);
  if (host == hosts_.end()) return false;
  const std::optional<uint64_t> start = processStartOfPid(pid);
  // A start that cannot be read keeps the host; a different start means a later process holds the
  // pid.
  return !start || *start == host->second;
}

std::optional<std::string> readWhole(const std::string& path) {
  // Plain reads, no stream: every check reads a few /proc entries of each
  // application, and a stream's setup cost a quarter of each read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      // EINTR falls through and the loop reads again.
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}
