#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "channel/output.h"

// Responses straight to a file descriptor with write(2), no buffering
// across time. A host that has closed its end simply hears nothing more.
//
// While the main executor works through one batch of input lines without
// pause, the responses it produces may be gathered and written together
// when the batch is done (`gather`, `release`): the same bytes in the same
// order, one system call instead of one per line, and nothing held once
// the executor turns to anything else.
//
// A pipe is enlarged at the start so that a screenshot's line usually
// fits in it whole.
//
// A host that stops reading leaves us waiting for room, never spinning.
// When `hostInput` is given and the host has hung up its end of that too,
// the wait is given up after kStalledHost: from then on nothing is written,
// so the helper can see its input end and leave.
class FdOutput final : public Output {
 public:
  static constexpr std::chrono::milliseconds kStalledHost{2000};

  explicit FdOutput(int fd, int hostInput = -1);
  ~FdOutput() override;
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  void write(std::string_view bytes) override;

  void gather() { gathering_ = true; }
  void release();

  // Once no screenshot has been answered for kIdleBeforeTrim, memory the
  // process has freed is given back to the system (on `io`, which must be
  // the executor that writes): an idle helper then holds a few megabytes,
  // not its last screenshots'. Not sooner: fresh pages are costly to touch
  // again, and an agent at work takes a screenshot every few seconds.
  static constexpr std::chrono::seconds kIdleBeforeTrim{10};
  // Allocations up to this size come from the heap, and its free top is
  // kept up to this size, until the idle trim.
  static constexpr int kKeptAllocation = 64 << 20;
  void trimWhenIdle(asio::io_context& io);

 private:
  // Responses larger than this go out at once even while gathering.
  static constexpr size_t kGatherLimit = 1 << 16;
  // Lines this large are screenshots'.
  static constexpr size_t kLargeLine = 1 << 16;

  void writeAll(std::string_view bytes);
  void giveBackWhenIdle();
  // Some bytes written, or -1 with errno set.
  ssize_t writeSome(std::string_view bytes);
  // Waits until there is room; false when the host is not coming back.
  bool waitForRoom();

  int fd_;
  // Our own non-blocking way to a pipe (so the host's descriptor keeps its
  // flags), or -1 to use fd_ itself.
  int ownFd_ = -1;
  bool socket_ = false;
  int hostInput_;
  bool hostHungUp_ = false;
  bool closed_ = false;
  bool gathering_ = false;
  std::string gathered_;
  std::optional<asio::steady_timer> idleTimer_;
};
