#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Cuts a byte stream into lines. A line ends at LF; a CR right before the
// LF is part of the line ending. Bytes after the last LF wait for more
// input, and count as a last line when the input ends.
class LineSplitter {
 public:
  // Calls `emit(std::string_view)` for each line that `bytes` completes.
  // The view is valid only during the call.
  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
      if (!lf) {
        partial_.append(bytes);
        return;
      }
      const size_t length = static_cast<const char*>(lf) - bytes.data();
      if (partial_.empty()) {
        // The common case: the whole line lies in this chunk, no copy.
        emit(withoutCr(bytes.substr(0, length)));
      } else {
        partial_.append(bytes.substr(0, length));
        emit(withoutCr(partial_));
        partial_.clear();
      }
      bytes.remove_prefix(length + 1);
    }
  }

  // The unterminated last line, if any bytes are left.
  std::optional<std::string> finish() {
    if (partial_.empty()) return std::nullopt;
    std::string last = std::move(partial_);
    partial_.clear();
    return last;
  }

 private:
  static std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::string partial_;
};
