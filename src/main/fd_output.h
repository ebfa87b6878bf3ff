#pragma once

#include <string>

#include "channel/output.h"

// Responses straight to a file descriptor with write(2), no buffering
// across time. A host that has closed its end simply hears nothing more.
//
// While the main executor works through one batch of input lines without
// pause, the responses it produces may be gathered and written together
// when the batch is done (`gather`, `release`): the same bytes in the same
// order, one system call instead of one per line, and nothing held once
// the executor turns to anything else.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

  void gather() { gathering_ = true; }
  void release();

 private:
  // Responses larger than this go out at once even while gathering.
  static constexpr size_t kGatherLimit = 1 << 16;

  void writeAll(std::string_view bytes);

  int fd_;
  bool gathering_ = false;
  std::string gathered_;
};
