/*
 * Speaks sway's IPC protocol over a unix stream socket: it builds request frames, parses reply
 * headers, finds the socket path, and runs one request and reply exchange per call. Sends and
 * receives are non-blocking and gated by poll against a single deadline, so no call waits past its
 * budget. Any failure or mismatch drops the connection, and the next request connects again.
 */
#include "platform/sway/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kMagic = "i3-ipc";
using Deadline = std::chrono::steady_clock::time_point;

// Clamps at 0 once the deadline has passed, which await reads as timed out; a remainder under one
// millisecond also truncates to 0.
int millisecondsLeft(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the socket to be ready for `events`; false once the deadline
// has passed.
bool await(int fd, short events, Deadline deadline) {
  while (true) {
    int left = millisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, left);
    if (r > 0) return true;  // ready, or an error the next call reports
    // After EINTR the loop polls again with the remaining time recomputed.
    if (r < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (!await(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL makes a closed peer yield an error instead of SIGPIPE, so the function returns
    // false.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool readAll(int fd, char* out, size_t size, Deadline deadline) {
  while (size > 0) {
    if (!await(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, out, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // n == 0 is end of stream: the peer closed before all the bytes arrived.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void putUint32(std::string& out, uint32_t value) {
  char bytes[4];
  // Native byte order, as the protocol expects.
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

}  // namespace

std::string swayIpcFrame(SwayMessage type, std::string_view payload) {
  std::string frame(kMagic);
  putUint32(frame, static_cast<uint32_t>(payload.size()));
  putUint32(frame, static_cast<uint32_t>(type));
  frame.append(payload);
  return frame;
}

std::optional<SwayIpcHeader> parseSwayIpcHeader(std::string_view bytes) {
  // Bytes 0–5 hold the magic, 6–9 the length and 10–13 the type.
  if (bytes.size() < kSwayIpcHeaderSize || !bytes.starts_with(kMagic)) return std::nullopt;
  SwayIpcHeader h;
  std::memcpy(&h.length, bytes.data() + 6, 4);
  std::memcpy(&h.type, bytes.data() + 10, 4);
  return h;
}

std::optional<std::string> swaySocketPath(std::optional<pid_t> compositor) {
  // A non-empty SWAYSOCK wins even when a compositor pid is given.
  if (const char* named = std::getenv("SWAYSOCK"); named && *named) return std::string(named);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!compositor || !runtime || !*runtime) return std::nullopt;
  return std::string(runtime) + "/sway-ipc." + std::to_string(getuid()) + "." +
         std::to_string(*compositor) + ".sock";
}

SwayIpc::~SwayIpc() { drop(); }

void SwayIpc::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool SwayIpc::connect() {
  if (fd_ >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit in sun_path together with its terminating NUL.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // A listening unix socket accepts at once or refuses: no wait to bound.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    drop();
    return false;
  }
  return true;
}

std::optional<std::string> SwayIpc::request(SwayMessage type, std::string_view payload,
                                            std::chrono::milliseconds budget) {
  // The deadline is taken before connecting, so it bounds the whole exchange.
  const Deadline deadline = std::chrono::steady_clock::now() + budget;
  if (!connect()) return std::nullopt;
  char header[kSwayIpcHeaderSize];
  std::optional<SwayIpcHeader> h;
  std::string reply;
  // The reply's type must match the request's, and its length is checked against kMaxReply before
  // anything is allocated.
  if (writeAll(fd_, swayIpcFrame(type, payload), deadline) &&
      readAll(fd_, header, sizeof header, deadline) &&
      (h = parseSwayIpcHeader({header, sizeof header})) &&
      h->type == static_cast<uint32_t>(type) && h->length <= kMaxReply) {
    reply.resize(h->length);
    if (readAll(fd_, reply.data(), reply.size(), deadline)) return reply;
  }
  // Dropping after a partial exchange matters: leftover bytes would otherwise be read as the next
  // reply's header.
  drop();
  return std::nullopt;
}

std::optional<pid_t> SwayIpc::serverPid() {
  if (!connect()) return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the peer's credentials from connect time; a pid of 0 or less is refused.
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
    return std::nullopt;
  return peer.pid;
}
