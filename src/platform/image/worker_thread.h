#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// One thread kept for the life of the process that runs one job at a time
// for its owner: starting a thread for every screenshot would cost more
// than the work it shares. The owner hands over a job with `start`, does its
// own part, and calls `finish` before it touches anything the job uses.
// Not for use by two owners at once.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void start(std::function<void()> job);
  // Waits until the job started last has returned, and throws what it threw.
  void finish();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr failure_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
