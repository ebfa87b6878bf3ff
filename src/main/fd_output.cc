#include "main/fd_output.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

void FdOutput::write(std::string_view bytes) {
  if (!gathering_) {
    writeAll(bytes);
    return;
  }
  gathered_.append(bytes);
  if (gathered_.size() >= kGatherLimit) {
    writeAll(gathered_);
    gathered_.clear();
  }
}

void FdOutput::release() {
  gathering_ = false;
  if (gathered_.empty()) return;
  writeAll(gathered_);
  gathered_.clear();
}

void FdOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor from the host: wait until it drains.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;  // closed or failed: the rest is dropped
  }
}
