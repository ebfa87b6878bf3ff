#pragma once

// A web page for the browser tests, served on the loopback interface by a
// thread of the test: it serves one HTML page at "/" and appends the body
// of every POST to "/log" as one line of a log file, so the page's script
// can report what its fields received.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

class PageServer {
 public:
  PageServer(std::string html, std::filesystem::path log);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // http://127.0.0.1:<port>/, or "" when no socket could be opened.
  std::string url() const;

 private:
  void serve();
  void answer(int client);

  std::string html_;
  std::filesystem::path log_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
