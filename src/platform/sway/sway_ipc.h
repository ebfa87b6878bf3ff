#pragma once

// A client of sway's IPC socket (the i3 protocol: "i3-ipc", a 32-bit
// payload length and message type in native byte order, then the JSON
// payload). One connection is kept for the helper's lifetime; every
// exchange is bounded in time, and a connection that failed or timed out
// is dropped (a late reply would otherwise answer the next request) and
// made again on the next request.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class SwayMessage : uint32_t {
  runCommand = 0,
  getWorkspaces = 1,
  getOutputs = 3,
  getTree = 4,
  getVersion = 7,
  getConfig = 9,
  getInputs = 100,
  getSeats = 101,
};

// The frame of one request.
std::string swayIpcFrame(SwayMessage type, std::string_view payload);

// A reply header: its payload length and type; empty when the bytes are
// not an IPC header.
struct SwayIpcHeader {
  uint32_t length = 0;
  uint32_t type = 0;
};
constexpr size_t kSwayIpcHeaderSize = 14;
std::optional<SwayIpcHeader> parseSwayIpcHeader(std::string_view bytes);

// The socket a compositor listens on: SWAYSOCK when set, else the path
// sway gives its socket in the runtime directory
// (XDG_RUNTIME_DIR/sway-ipc.UID.PID.sock) for the compositor's pid.
std::optional<std::string> swaySocketPath(std::optional<pid_t> compositor);

class SwayIpc {
 public:
  static constexpr std::chrono::milliseconds kBudget{1000};
  // Replies are JSON of a bounded size: a tree of thousands of windows is
  // a few megabytes.
  static constexpr uint32_t kMaxReply = 64u << 20;

  explicit SwayIpc(std::string path) : path_(std::move(path)) {}
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The reply's payload; empty when the socket does not answer in time.
  std::optional<std::string> request(SwayMessage type, std::string_view payload = {},
                                     std::chrono::milliseconds budget = kBudget);
  // The process listening on the socket; empty when it cannot be reached.
  std::optional<pid_t> serverPid();
  const std::string& path() const { return path_; }

 private:
  bool connect();
  void drop();

  std::string path_;
  int fd_ = -1;
};
