/*
 * Turns the platform's list of what is missing into the --check report and exits by it. The status
 * is 1 when anything is missing or when any part of the report could not be written.
 */
#include "main/session_check.h"

#include <unistd.h>

namespace SessionCheck {

Report report(const std::vector<std::string>& missing) {
  Report r;
  if (missing.empty()) {
    r.out = "desktop-helper --check: nothing missing: applications can be seen and driven\n";
    return r;
  }
  for (const std::string& line : missing) r.err += "desktop-helper --check: missing: " + line + "\n";
  r.status = 1;
  return r;
}

namespace {

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write that takes nothing or fails gives up the whole report.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int run(Platform& platform) {
  const Report r = report(platform.missing());
  // A report nobody could read is no pass either.
  const bool written = writeAll(STDOUT_FILENO, r.out) && writeAll(STDERR_FILENO, r.err);
  return written ? r.status : 1;
}

}  // namespace SessionCheck
