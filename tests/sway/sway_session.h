#pragma once

// A private headless sway session for the sway tests: the compositor with
// Xwayland, the accessibility bus, a stand-in for the user's pointer, and
// a data directory holding the probe's desktop entry. Started once for the
// test binary, torn down at exit.
//
// sway refuses to run as root, so the test binary runs itself again as an
// unprivileged user (nobody, uid 65534) inside a session bus of its own
// when it is started as root (runInsideSession, called from main): the
// compositor, the applications and the helper all run as that user.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs the test binary again inside its session environment and returns
// its exit status; empty when already inside (run the tests here).
std::optional<int> runInsideSession(int argc, char** argv);

class SwaySession {
 public:
  // The shared session, started on first use; null when sway is not
  // installed (the only reason to skip).
  static SwaySession* get();
  ~SwaySession();

  std::filesystem::path dir() const { return dir_; }
  std::filesystem::path dataHome() const { return dir_ / "data"; }
  std::filesystem::path launchedLog() const { return dir_ / "launched.log"; }
  // The stand-in input devices' program: a windowless client the tests
  // name as trusted.
  static std::string devicesProgram();

  // Starts a program in the session (with `env` added, "NAME=value");
  // it is stopped with the session.
  pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  void stop(pid_t pid);
  // A sway command through its IPC; its JSON answer.
  std::string command(const std::string& text);
  // sway's window tree, as its IPC gives it (JSON).
  std::string tree();
  void setAccessibility(bool on);

 private:
  SwaySession() = default;
  bool launch();
  void installEntries();
  // swaymsg with these arguments; what it wrote.
  std::string swaymsg(const std::vector<std::string>& args);

  std::filesystem::path dir_;
  std::vector<pid_t> children_;
};
