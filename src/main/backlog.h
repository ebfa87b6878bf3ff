#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// What the reader has handed over and the main executor has not yet taken
// in, in bytes. The reader waits while there is more than the limit, so a
// host that sends faster than it is answered fills its own pipe, not our
// memory.
class Backlog {
 public:
  explicit Backlog(size_t limit) : limit_(limit) {}

  // Waits until the backlog is within the limit, then counts `bytes` more.
  void add(size_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    drained_.wait(hold, [&] { return outstanding_ <= limit_; });
    outstanding_ += bytes;
  }
  void taken(size_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      outstanding_ -= bytes;
    }
    drained_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable drained_;
  size_t limit_;
  size_t outstanding_ = 0;
};
