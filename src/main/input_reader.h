#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/cancellation.h"

// Lines kept end to end in one block of text, so a batch costs two
// allocations however many lines it holds.
class LineBatch {
 public:
  // A line is appended to text() and then closed with end().
  std::string& text() { return text_; }
  // Room for about `bytes` of lines, so a batch grows without copies.
  void reserve(size_t bytes) {
    text_.reserve(bytes);
    ends_.reserve(bytes / 16);
  }
  void end() { ends_.push_back(text_.size()); }

  size_t size() const { return ends_.size(); }
  // The memory it holds, about.
  size_t bytes() const { return text_.capacity() + ends_.capacity() * sizeof(size_t); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// Reads request lines from `fd` until the end of input (a read error counts
// as the end), repairs their UTF-8, raises the stopped flag at once for a
// cancel line, and hands the lines to `handOver` in input order without
// waiting for them. A line past the request size limit is handed over as
// its first limit + 1 bytes, enough to be refused; the rest is only looked
// through for a cancel. Lines go over all complete lines of one read at a
// time, so a host that streams requests costs one hand-over per read, not
// per line; `handOver` may wait, and reading waits with it. At the end it
// raises the stopped flag and returns.
void readInput(int fd, Cancellation& cancellation,
               const std::function<void(LineBatch lines)>& handOver);
