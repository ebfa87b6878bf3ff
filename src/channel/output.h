#pragma once

#include <string_view>

// Where responses go: standard output in the process, a buffer in tests.
class Output {
 public:
  virtual ~Output() = default;
  // One unbuffered write; its outcome is not examined (a host that closed
  // our stdout simply stops hearing from us).
  virtual void write(std::string_view bytes) = 0;
};
