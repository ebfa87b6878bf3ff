#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an input operation had posted when it ended in an error: events
// that went out stay out, and a host that retries must know which. Each
// count is set only for the operation that posts that kind of event.
struct Posted {
  std::optional<int64_t> presses;  // button presses: "click", "drag"
  std::optional<int64_t> lines;    // wheel lines: "scroll"
  std::optional<int64_t> typed;    // UTF-16 units of the text, from its start: "type_text"
  std::optional<int64_t> keys;     // key presses: "press_key"
  std::optional<bool> moved;       // the pointer went to the point: "move"
  bool operator==(const Posted&) const = default;
};

// The one error by which the helper declines a request. Its code is sent
// back unchanged as the response's "error". A refusal of a name the helper
// does not know may carry the nearest names it does know, sent as
// "closest", so the host can correct itself without a manual. A refusal of
// an input operation carries what it had posted, sent as "posted".
class Refusal {
 public:
  static Refusal denied(std::string code, std::vector<std::string> closest = {}) {
    return Refusal(std::move(code), std::move(closest));
  }
  // The same refusal, telling what had gone out before it.
  Refusal afterPosting(Posted posted) const {
    Refusal r = *this;
    r.posted_ = std::move(posted);
    return r;
  }
  const std::string& code() const { return code_; }
  const std::vector<std::string>& closest() const { return closest_; }
  const std::optional<Posted>& posted() const { return posted_; }

 private:
  Refusal(std::string code, std::vector<std::string> closest)
      : code_(std::move(code)), closest_(std::move(closest)) {}
  std::string code_;
  std::vector<std::string> closest_;
  std::optional<Posted> posted_;
};
