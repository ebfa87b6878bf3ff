#include "main/fd_output.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/kept_buffer.h"

namespace {

// A screenshot's line is hundreds of kilobytes; the default pipe holds 64
// KiB, so the host would read it in many small pieces while we wait for
// room between them. 1 MiB is the most an unprivileged process may ask
// for by default; a smaller limit or an older kernel leaves the pipe as
// it was, which only costs time.
constexpr int kPipeBytes = 1 << 20;

void enlargePipe(int fd) {
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

}  // namespace

FdOutput::FdOutput(int fd, int hostInput) : fd_(fd), hostInput_(hostInput) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    socket_ = true;  // send() can refuse to wait without touching the flags
  } else if (S_ISFIFO(st.st_mode)) {
    enlargePipe(fd);
    // Opening a pipe again gives a description of our own, whose flags the
    // host does not share.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ownFd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
}

FdOutput::~FdOutput() {
  if (ownFd_ >= 0) ::close(ownFd_);
}

void FdOutput::write(std::string_view bytes) {
  if (bytes.size() >= kLargeLine) giveBackWhenIdle();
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

void FdOutput::trimWhenIdle(asio::io_context& io) {
  idleTimer_.emplace(io);
  // Every thread allocates from the main heap: the trim gives back the free
  // top of that one, while another arena's top stays resident (the image a
  // capture thread made, say). The threads allocate little else.
  ::mallopt(M_ARENA_MAX, 1);
  // A screenshot's buffers (its image, PNG and line, megabytes each) come
  // from that heap and stay there for the next one: by default the
  // allocator maps the first of each size on its own and unmaps it when
  // freed, and gives the heap's free top back at once, so every screenshot
  // would touch fresh pages, which cost more than the work done in them.
  // What the heap keeps is given back by the idle trim above.
  ::mallopt(M_MMAP_THRESHOLD, kKeptAllocation);
  ::mallopt(M_TRIM_THRESHOLD, kKeptAllocation);
}

void FdOutput::giveBackWhenIdle() {
  if (!idleTimer_) return;
  // Setting the time again cancels the wait armed by the last large line.
  idleTimer_->expires_after(kIdleBeforeTrim);
  idleTimer_->async_wait([](const std::error_code& error) {
    // The buffers behind the screenshots (captured image, PNG, line) are
    // free by now, but the allocator keeps their pages for good.
    if (error) return;
    // First what the capture keeps for the next screenshot (its canvas,
    // the pages shared with the display server, a spare image): what of
    // it lives on the heap is freed there, so the trim that follows gives
    // it back too.
    giveBackKeptBuffers();
    ::malloc_trim(0);
  });
}

ssize_t FdOutput::writeSome(std::string_view bytes) {
  if (socket_) return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return ::write(ownFd_ >= 0 ? ownFd_ : fd_, bytes.data(), bytes.size());
}

void FdOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty() && !closed_) {
    const ssize_t n = writeSome(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitForRoom()) continue;
    // Closed, failed, or a host that will not read again: this response
    // and every later one are dropped.
    closed_ = true;
  }
}

bool FdOutput::waitForRoom() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {hostInput_, POLLRDHUP, 0}};
    const bool watchInput = hostInput_ >= 0 && !hostHungUp_;
    const int timeout = hostHungUp_ ? static_cast<int>(kStalledHost.count()) : -1;
    const int n = ::poll(fds, watchInput ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) return false;
    if (n == 0) return false;              // hung up and still not reading
    if (fds[0].revents != 0) return true;  // room, or an error the write will tell
    if (watchInput && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
      hostHungUp_ = true;
  }
}
