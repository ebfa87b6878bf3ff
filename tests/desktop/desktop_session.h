#pragma once

// A private X session for the desktop tests: Xvfb, a session bus with the
// accessibility bus, openbox, and a data directory holding the probe's
// desktop entry. Started once for the test binary and torn down at exit.
// The developer's own display is never touched.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "probe_log.h"

class DesktopSession {
 public:
  // The shared session, started on first use; empty when Xvfb is not
  // installed (the only reason to skip).
  static DesktopSession* get();

  ~DesktopSession();

  std::string display() const { return display_; }
  std::filesystem::path dataHome() const { return dir_ / "data"; }
  std::filesystem::path dir() const { return dir_; }
  // The log of the probe that the installed entry dev.desktophelper.Launched starts.
  std::filesystem::path launchedLog() const { return dir_ / "launched.log"; }

  // Starts a program in the session; it is stopped with the session.
  pid_t start(const std::vector<std::string>& argv);
  void stop(pid_t pid);
  // Ends the window manager, leaving the applications on a bare X server.
  void stopWindowManager();
  // The session bus daemon, and the launcher of the accessibility bus
  // (leader of its process group); -1 when there is none.
  pid_t bus() const { return bus_; }
  pid_t accessibilityBus() const { return accessibilityBus_; }
  // The daemon of the accessibility bus, the launcher's child.
  pid_t accessibilityBusDaemon() const;
  // The session's accessibility switch (org.a11y.Status IsEnabled).
  void setAccessibility(bool on);

 private:
  DesktopSession() = default;
  bool launch();
  void startBus();
  void installProbeEntry();
  void waitForWindowManager();

  std::string display_;
  std::filesystem::path dir_;
  std::vector<pid_t> children_;
  pid_t bus_ = -1;
  pid_t accessibilityBus_ = -1;
  pid_t windowManager_ = -1;
};


// Starts a probe window at (x, y) of the given size (and `extra` options)
// and waits until it has drawn itself. Fails the test (and returns empty) when it does not appear.
std::optional<Probe> startProbe(const std::string& id, const std::string& title, int x, int y,
                                int width, int height, const std::vector<std::string>& extra = {});

