#pragma once

#include <string>
#include <utility>
#include <vector>

// The one error by which the helper declines a request. Its code is sent
// back unchanged as the response's "error". A refusal of a name the helper
// does not know may carry the nearest names it does know, sent as
// "closest", so the host can correct itself without a manual.
class Refusal {
 public:
  static Refusal denied(std::string code, std::vector<std::string> closest = {}) {
    return Refusal(std::move(code), std::move(closest));
  }
  const std::string& code() const { return code_; }
  const std::vector<std::string>& closest() const { return closest_; }

 private:
  Refusal(std::string code, std::vector<std::string> closest)
      : code_(std::move(code)), closest_(std::move(closest)) {}
  std::string code_;
  std::vector<std::string> closest_;
};
