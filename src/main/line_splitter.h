#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

// Cuts a byte stream into lines. A line ends at LF; a CR right before the
// LF is part of the line ending. Bytes after the last LF wait for more
// input, and count as a last line when the input ends.
//
// A line longer than `keep` bytes is given as its first keep + 1 bytes,
// which is enough to tell that it is too long: the rest is passed over as
// it arrives, so a line without end costs no memory.
class LineSplitter {
 public:
  static constexpr size_t kKeepAll = std::numeric_limits<size_t>::max() - 1;

  explicit LineSplitter(size_t keep = kKeepAll) : keep_(keep) {}

  // Calls `seen(std::string_view)` with every byte of the lines, line
  // feeds excepted, in pieces as they arrive (a line's CR ending included),
  // and `emit(std::string_view)` for each line that `bytes` completes,
  // after its last piece. Views are valid only during the call.
  template <class Emit, class Seen>
  void feed(std::string_view bytes, Emit&& emit, Seen&& seen) {
    while (!bytes.empty()) {
      const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
      const size_t length = lf ? static_cast<const char*>(lf) - bytes.data() : bytes.size();
      const std::string_view part = bytes.substr(0, length);
      if (!part.empty()) seen(part);
      if (!lf) {
        hold(part);
        return;
      }
      if (partial_.empty()) {
        // The common case: the whole line lies in this chunk, no copy.
        emit(withoutCr(part, part.size()));
      } else {
        hold(part);
        emit(withoutCr(partial_, length_));
        partial_.clear();
        length_ = 0;
      }
      bytes.remove_prefix(length + 1);
    }
  }
  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    feed(bytes, emit, [](std::string_view) {});
  }

  // Calls `emit` with the unterminated last line, if any bytes are left.
  template <class Emit>
  void finish(Emit&& emit) {
    if (length_ == 0) return;
    emit(cut(partial_, length_));
    partial_.clear();
    length_ = 0;
  }

 private:
  void hold(std::string_view part) {
    const size_t room = keep_ + 1 - partial_.size();
    partial_.append(part.substr(0, std::min(room, part.size())));
    length_ += part.size();
    last_ = part.empty() ? last_ : part.back();
  }
  // `kept` holds the first bytes of a line of `length` bytes.
  std::string_view cut(std::string_view kept, size_t length) const {
    return kept.substr(0, std::min(length, keep_ + 1));
  }
  std::string_view withoutCr(std::string_view kept, size_t length) {
    const char last = kept.size() == length ? (length ? kept.back() : '\0') : last_;
    if (length > 0 && last == '\r') --length;
    return cut(kept, length);
  }

  size_t keep_;
  std::string partial_;  // the first bytes of the unfinished line
  size_t length_ = 0;    // its whole length so far
  char last_ = '\0';     // its last byte
};
