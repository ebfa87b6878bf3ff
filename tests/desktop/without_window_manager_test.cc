// The backend on an X server without a window manager: windows are
// nobody's clients, so every mapped ordinary window counts as an
// application window, and activation sets the input focus itself.

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "platform/x11/x11_platform.h"

using namespace std::chrono_literals;

namespace {

// Runs the X11 platform on the shared session after its window manager is stopped, with two probe
// applications started side by side once for the suite. The first test expects the probe to be a
// regular application under its bundle id and its window listed at the very bounds it asked for,
// since nothing frames it. The second activates the probes in turn and expects the activated one
// to be frontmost and its window the first large one in the list.
class WithoutWindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    // Stopped before the probes start, so their windows are mapped with no window manager to frame
    // them.
    s->stopWindowManager();
    probe_ = startProbe("dev.desktophelper.Probe", "Probe", 100, 80, 600, 400);
    other_ = startProbe("dev.desktophelper.Other", "Other", 800, 80, 600, 400);
  }
  static void TearDownTestSuite() {
    if (DesktopSession* s = DesktopSession::get()) {
      if (probe_) s->stop(probe_->pid);
      if (other_) s->stop(other_->pid);
    }
    probe_.reset();
    other_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_ && other_) << "the probes did not start";
    // Made again for each test, after the probes exist.
    platform_ = makeX11Platform();
  }

  static inline std::optional<Probe> probe_, other_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(WithoutWindowManager, MappedWindowsAreApplicationsWithUndecoratedBounds) {
  std::optional<RunningApplication> app = platform_->applicationWithPid(probe_->pid);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleId, "dev.desktophelper.Probe");
  EXPECT_TRUE(app->regular);
  std::optional<std::vector<WindowRecord>> list = platform_->windowList();
  ASSERT_TRUE(list);
  auto it = std::find_if(list->begin(), list->end(),
                         [&](const WindowRecord& r) { return r.ownerPid == probe_->pid; });
  ASSERT_NE(it, list->end());
  EXPECT_EQ(it->bounds, (Rect{100, 80, 600, 400}));  // no frame: the client itself
}

TEST_F(WithoutWindowManager, ActivationFocusesAndRaisesAndTheFocusOwnerIsFrontmost) {
  // The probe, the other, then the probe again, so each activation takes the focus from the other
  // window.
  for (const Probe* p : {&*probe_, &*other_, &*probe_}) {
    platform_->activate(p->pid);
    // Time for the focus and stacking changes to reach the server before they are read back.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(platform_->frontmostPid(), p->pid);
    std::optional<std::vector<WindowRecord>> list = platform_->windowList();
    ASSERT_TRUE(list);
    auto front = std::find_if(list->begin(), list->end(), [](const WindowRecord& r) {
      return r.bounds && r.bounds->w() >= 600;  // skips the toolkit's small helper windows
    });
    ASSERT_NE(front, list->end());
    EXPECT_EQ(front->ownerPid, p->pid) << "the activated window is on top";
  }
}

}  // namespace
