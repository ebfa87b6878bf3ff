#pragma once

#include <string>
#include <utility>

// The one error by which the helper declines a request. Its code is sent
// back unchanged as the response's "error".
class Refusal {
 public:
  static Refusal denied(std::string code) { return Refusal(std::move(code)); }
  const std::string& code() const { return code_; }

 private:
  explicit Refusal(std::string code) : code_(std::move(code)) {}
  std::string code_;
};
