#include "exchange_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Opened once per test process; O_APPEND keeps the records of tests that
// run side by side whole, each being one write.
int logFile() {
  static const int fd = [] {
    const char* path = std::getenv("DH_RESPONSE_LOG");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

void append(pid_t helper, const char* direction, std::string_view line) {
  const int fd = logFile();
  if (fd < 0) return;
  std::string record = std::to_string(helper) + '\t' + direction + '\t';
  record.append(line);
  record.push_back('\n');
  // A log that cannot be written costs the schema check its lines, never
  // the test its run.
  [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
}

}  // namespace

void logSentLines(pid_t helper, std::string_view bytes) {
  size_t start = 0;
  for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
    append(helper, "in", bytes.substr(start, lf - start));
    start = lf + 1;
  }
}

void logReceivedLine(pid_t helper, std::string_view line) { append(helper, "out", line); }
