#pragma once

#include "channel/output.h"

// Responses straight to a file descriptor with write(2), no buffering. A
// host that has closed its end simply hears nothing more.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};
