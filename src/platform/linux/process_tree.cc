#include "platform/linux/process_tree.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/linux/program_names.h"

namespace {

constexpr int kMaxDepth = 256;

std::string procPath(int32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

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

std::optional<std::vector<std::string>> programNamesOfPid(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  char target[4096];
  ssize_t n = readlink(procPath(pid, "exe").c_str(), target, sizeof target);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return std::nullopt;
  std::vector<std::string> argv;
  if (std::optional<std::string> cmdline = readWhole(procPath(pid, "cmdline")))
    argv = splitNul(*cmdline);
  return processNames(std::string(target, static_cast<size_t>(n)), argv);
}

std::optional<int32_t> parentInStat(const std::string& stat) {
  // "pid (comm) state ppid ...": the command name ends at the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  size_t state = stat.find_first_not_of(' ', close + 1);
  if (state == std::string::npos) return std::nullopt;
  size_t ppid = stat.find_first_not_of(' ', state + 1);
  if (ppid == std::string::npos) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(stat.data() + ppid, stat.data() + stat.size(), value);
  if (ec != std::errc() || end == stat.data() + ppid || (end < stat.data() + stat.size() && *end != ' '))
    return std::nullopt;
  if (value < 0) return std::nullopt;
  return value;
}

std::optional<std::set<int32_t>> hostPids() {
  std::set<int32_t> host;
  int32_t pid = static_cast<int32_t>(getppid());
  for (int depth = 0; pid > 1; ++depth) {
    if (depth == kMaxDepth || !host.insert(pid).second) return std::nullopt;
    std::optional<std::string> stat = readWhole(procPath(pid, "stat"));
    if (!stat) return std::nullopt;
    std::optional<int32_t> parent = parentInStat(*stat);
    if (!parent) return std::nullopt;
    pid = *parent;
  }
  return host;
}
