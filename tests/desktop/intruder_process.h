#pragma once

// An intruder process (tests/desktop/intruder) in the shared session, with
// its log; stopped when it goes out of scope.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"

class Intruder {
 public:
  explicit Intruder(std::vector<std::string> args) {
    using namespace std::chrono_literals;
    DesktopSession* s = DesktopSession::get();
    log_.id = "intruder";
    log_.log = s->dir() / ("intruder-" + std::to_string(std::rand()) + ".log");
    std::vector<std::string> argv{DH_INTRUDER, "--log", log_.log.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    log_.pid = s->start(argv);
    ready_ = !waitForLog(log_, {"\"ready\""}, 10s).empty();
    std::this_thread::sleep_for(200ms);  // let a window manager settle it
  }
  ~Intruder() { DesktopSession::get()->stop(log_.pid); }
  Intruder(const Intruder&) = delete;
  Intruder& operator=(const Intruder&) = delete;
  bool ready() const { return ready_; }
  // Button and wheel events it received.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (const std::string& line : probeLog(log_))
      if (line.find("\"press\"") != std::string::npos) out.push_back(line);
    return out;
  }
  // How many of its log lines hold `needle`.
  size_t logged(const std::string& needle) const {
    size_t n = 0;
    for (const std::string& line : probeLog(log_)) n += line.find(needle) != std::string::npos;
    return n;
  }

 private:
  Probe log_;
  bool ready_ = false;
};
