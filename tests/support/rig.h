#pragma once

// Helper over the scriptable desktop, driven by request lines as the
// process would drive it, with the responses collected as text.

#include <mutex>
#include <string>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "channel/helper.h"
#include "support/fake_desktop.h"

class StringOutput final : public Output {
 public:
  void write(std::string_view bytes) override {
    std::lock_guard<std::mutex> hold(m_);
    text_.append(bytes);
  }
  std::string text() {
    std::lock_guard<std::mutex> hold(m_);
    return text_;
  }

 private:
  std::mutex m_;
  std::string text_;
};

class Rig {
 public:
  Rig();
  ~Rig();

 private:
  // Before the helper, which is built with its executor.
  asio::thread_pool worker_{1};

 public:
  FakeDesktop desktop;
  Cancellation cancellation;
  asio::io_context io;
  StringOutput output;
  Helper helper;

  // Hands a line to the helper as the input reader does; nothing runs yet.
  void post(std::string line);
  // Runs the main executor until `count` responses in all have been
  // written (or 10 s pass); returns every response line so far.
  std::vector<std::string> waitFor(size_t count);
  // Runs whatever is ready on the main executor without waiting.
  void poll();
  // Sends one line and returns its response once written.
  std::string request(const std::string& line);
  std::vector<std::string> responses();

  // Shortcuts for a ready desktop: one 1920x1080 display (id 1) with the
  // application `bundleId` (pid 42, frontmost, focused) showing window 10,
  // and the host's approval of it.
  void standardDesktop(const std::string& bundleId = "com.example.notes");
  std::string approve(const std::vector<std::string>& ids);
  // Sets the approval set directly, as an accepted "setApproved" leaves it.
  void grant(const std::vector<std::string>& ids);
  // Takes a screenshot of `app` and returns its screenshotId ("" when refused).
  std::string screenshot(const std::string& app = "com.example.notes");

 private:
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

// The value of a top-level key of a response line, as raw JSON text.
std::string field(const std::string& response, const std::string& key);
// A string member of the response's "result", or "" when there is none.
std::string resultString(const std::string& response, const std::string& key);
