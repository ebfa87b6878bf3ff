/*
 * Reads what the kernel reports about a process from /proc: one named field of its status file,
 * its peak resident memory parsed from that field, and its user plus system CPU time from its stat
 * file.
 */
#include "proc_status.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 is a prefix test, and the added colon keeps a name from matching a
    // longer one that begins the same way.
    if (line.rfind(name + ":", 0) != 0) continue;
    const size_t start = line.find_first_not_of(" \t", name.size() + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

size_t peakResidentKb(pid_t pid) {
  const std::string value = statusField(pid, "VmHWM");  // "1234 kB"
  return value.empty() ? 0 : std::stoul(value);
}

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: count fields after its closing ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Counting from 3 at the first field after the name puts utime at 14 and stime at 15. For
  // example, 120 and 30 ticks at 100 ticks a second give 1.5 s.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}
