#pragma once

#include <mutex>

// The process-wide stopped flag. Set by a cancel request, by the end of
// input or by the parent watchdog, from any thread; never cleared.
class Cancellation {
 public:
  void cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  bool isStopped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
  }

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;
};
