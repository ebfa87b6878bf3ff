#pragma once

// The port's contract cases (backend_contract_test.cc) and what they need
// of a backend and of the session it drives. The cases are written once;
// each backend's test binary instantiates them with its own session, so
// they never ask which desktop they are on. The probe is 800x600 and its
// widgets are addressed from the top left of its content, wherever the
// window manager put it.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "probe_log.h"

// What the cases need of a private session.
class ContractSession {
 public:
  virtual ~ContractSession() = default;
  // A directory of the session's own for scratch files.
  virtual std::filesystem::path dir() const = 0;
  // Starts the 800x600 probe and waits until it has drawn itself; fails
  // the test (and returns empty) when it does not come up.
  virtual std::optional<Probe> startProbe(const std::string& id) = 0;
  virtual void stop(pid_t pid) = 0;
  // The probe's content (its own surface, without decorations) on screen.
  virtual std::optional<Rect> content(const Probe& probe) = 0;
  // The probe's log gives pointer positions from this screen point (0,0
  // when the toolkit knows screen coordinates, the content's corner when
  // it only knows its own surface's).
  virtual Point logOrigin(const Probe& probe) = 0;
};

// A backend and the session it drives.
struct BackendUnderTest {
  std::string name;
  std::unique_ptr<Platform> (*make)();
  // The shared session, started on first use; null when it cannot be
  // started here (its server is not installed): the only reason to skip.
  ContractSession* (*session)();
};

// Failure lines name the backend rather than dump its bytes.
inline void PrintTo(const BackendUnderTest& backend, std::ostream* out) { *out << backend.name; }

class BackendContract : public ::testing::TestWithParam<BackendUnderTest> {
 protected:
  static void TearDownTestSuite();
  void SetUp() override;

  std::optional<RunningApplication> probeApp();
  // A point of the probe's content, on screen.
  Point at(double x, double y);
  // The probe's log text of a pointer position on screen ("rootX":…,"rootY":…).
  std::vector<std::string> logged(Point screen);

  struct Started {
    ContractSession* session = nullptr;
    std::optional<Probe> probe;
    Rect content;
  };
  static inline std::map<std::string, Started> probes_;
  ContractSession* session_ = nullptr;
  Probe* probe_ = nullptr;
  Rect content_;
  std::unique_ptr<Platform> platform_;
};

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info);
