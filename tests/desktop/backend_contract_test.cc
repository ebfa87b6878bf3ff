// The port's contract, checked on each backend called directly, on the
// private session it drives, with probe windows: what it reports and what
// its input really does. A new backend inherits every case by adding one
// line to the list at the end of this file.

#include <signal.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "desktop_session.h"
#include "launch_checks.h"
#include "platform/x11/x11_platform.h"

using namespace std::chrono_literals;

namespace {

// A backend and the session it drives.
struct BackendUnderTest {
  std::string name;
  std::unique_ptr<Platform> (*make)();
  // The shared session, started on first use; null when it cannot be
  // started here (its server is not installed): the only reason to skip.
  DesktopSession* (*session)();
};

class BackendContract : public ::testing::TestWithParam<BackendUnderTest> {
 protected:
  static void TearDownTestSuite() {
    for (auto& [name, started] : probes_)
      if (started.probe) started.session->stop(started.probe->pid);
    probes_.clear();
  }
  void SetUp() override {
    session_ = GetParam().session();
    if (!session_) GTEST_SKIP() << "the " << GetParam().name << " session cannot start here";
    // One probe per session, for all of its cases.
    Started& started = probes_[GetParam().name];
    if (!started.probe) {
      started.session = session_;
      started.probe = startProbe("dev.desktophelper.Probe", "Probe", 100, 80, 800, 600);
    }
    ASSERT_TRUE(started.probe) << "the probe did not start";
    probe_ = &*started.probe;
    platform_ = GetParam().make();
  }

  std::optional<RunningApplication> probeApp() {
    for (RunningApplication& app : platform_->runningApplications())
      if (app.pid == probe_->pid) return app;
    return std::nullopt;
  }

  struct Started {
    DesktopSession* session = nullptr;
    std::optional<Probe> probe;
  };
  static inline std::map<std::string, Started> probes_;
  DesktopSession* session_ = nullptr;
  Probe* probe_ = nullptr;
  std::unique_ptr<Platform> platform_;
};

TEST_P(BackendContract, PermissionsFollowTheServersExtensions) {
  EXPECT_EQ(platform_->desktop(), Desktop::linuxDesktop);
  EXPECT_TRUE(platform_->screenCaptureAllowed());
  EXPECT_TRUE(platform_->accessibilityTrusted());
}

TEST_P(BackendContract, ListsTheProbeAsARegularApplicationWithItsOwnId) {
  std::optional<RunningApplication> app = probeApp();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleId, "dev.desktophelper.Probe");
  EXPECT_TRUE(app->regular);
  ASSERT_TRUE(app->name);
  EXPECT_FALSE(app->name->empty());
  EXPECT_EQ(platform_->applicationsWithBundleId("dev.desktophelper.Probe").size(), 1u);
  EXPECT_TRUE(platform_->applicationWithPid(probe_->pid));
  EXPECT_FALSE(platform_->applicationWithPid(1));
}

TEST_P(BackendContract, WindowListHasTheProbeFrameFrontToBack) {
  std::optional<std::vector<WindowRecord>> list = platform_->windowList();
  ASSERT_TRUE(list);
  auto it = std::find_if(list->begin(), list->end(),
                         [&](const WindowRecord& r) { return r.ownerPid == probe_->pid; });
  ASSERT_NE(it, list->end());
  ASSERT_TRUE(it->bounds);
  ASSERT_TRUE(it->number);
  // The frame holds the 800x600 client, decorations included.
  EXPECT_GE(it->bounds->w(), 800);
  EXPECT_GE(it->bounds->h(), 600);
  EXPECT_LE(it->bounds->minX(), 100);
}

TEST_P(BackendContract, ShareableContentHasTheProbeAndTheScreen) {
  ShareableContent content = platform_->shareableContent();
  ASSERT_EQ(content.displays.size(), 1u);
  EXPECT_EQ(content.displays[0].frame, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(platform_->displayBounds(content.displays[0].id), (Rect{0, 0, 1920, 1080}));
  // A display that is not there (any more) has no bounds and cannot be captured.
  EXPECT_EQ(platform_->displayBounds(content.displays[0].id + 12345), Rect{});
  EXPECT_THROW(platform_->captureImage({content.displays[0].id + 12345, probe_->pid, "", 100, 100}),
               PlatformError);
  bool listed = false;
  for (const SharedApplication& a : content.applications)
    listed = listed || (a.bundleId == "dev.desktophelper.Probe" && a.pid == probe_->pid);
  EXPECT_TRUE(listed);
  bool window = false;
  for (const SharedWindow& w : content.windows)
    window = window || (w.ownerPid == probe_->pid && w.layer == 0);
  EXPECT_TRUE(window);
}

TEST_P(BackendContract, CaptureDrawsOnlyTheApplicationOnBlack) {
  ShareableContent content = platform_->shareableContent();
  ASSERT_FALSE(content.displays.empty());
  Image image = platform_->captureImage(
      {content.displays[0].id, probe_->pid, "dev.desktophelper.Probe", 1440, 810});
  ASSERT_EQ(image.width, 1440);
  ASSERT_EQ(image.height, 810);
  ASSERT_EQ(image.rgba.size(), 1440u * 810u * 4u);
  auto pixel = [&](int x, int y) { return &image.rgba[(static_cast<size_t>(y) * 1440 + x) * 4]; };
  // Outside the window: opaque black. Inside (screen 400,400 = image 300,300): the light theme.
  const uint8_t* outside = pixel(1300, 700);
  EXPECT_EQ(outside[0], 0);
  EXPECT_EQ(outside[1], 0);
  EXPECT_EQ(outside[2], 0);
  EXPECT_EQ(outside[3], 255);
  const uint8_t* inside = pixel(300, 300);
  EXPECT_GT(inside[0] + inside[1] + inside[2], 300);
  EXPECT_EQ(inside[3], 255);
  EXPECT_TRUE(platform_->encodePng(image));
}

TEST_P(BackendContract, ActivationMakesTheProbeFrontmostWithFocusInIt) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(platform_->frontmostPid(), probe_->pid);
  FocusedElement focus = platform_->focusedElement();
  EXPECT_TRUE(focus.readable);
  EXPECT_EQ(focus.pid, probe_->pid);
}

TEST_P(BackendContract, ClickScrollAndKeysArriveWhereSent) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  // The scrolled text fills the lower part of the window.
  Point p{500, 500};
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::leftDown, p, MouseButton::left, 1},
                                    {MouseEventType::leftUp, p, MouseButton::left, 1}},
                                   probe_->pid) == PointerPosting::posted);
  EXPECT_FALSE(
      waitForLog(*probe_, {"\"press\"", "\"button\":1", "\"rootX\":500.00", "\"rootY\":500.00"})
          .empty());
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::rightDown, p, MouseButton::right, 1},
                                    {MouseEventType::rightUp, p, MouseButton::right, 1}},
                                   probe_->pid) == PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"press\"", "\"button\":3"}).empty());
  ASSERT_EQ(platform_->postScroll(p, {2, 0}, probe_->pid), PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"scroll\"", "\"up\""}).empty());
  ASSERT_EQ(platform_->postScroll(p, {-1, 0}, probe_->pid), PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"scroll\"", "\"down\""}).empty());
  ASSERT_EQ(platform_->postScroll(p, {0, 1}, probe_->pid), PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"scroll\"", "\"left\""}).empty());
  ASSERT_EQ(platform_->postScroll(p, {0, -1}, probe_->pid), PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"scroll\"", "\"right\""}).empty());
}

TEST_P(BackendContract, TextWithLettersMissingFromTheKeyboardArrivesUnchanged) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  // Focus the text entry (first row, right of its label).
  Point entry{400, 130};
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::leftDown, entry, MouseButton::left, 1},
                                    {MouseEventType::leftUp, entry, MouseButton::left, 1}},
                                   probe_->pid) == PointerPosting::posted);
  std::this_thread::sleep_for(200ms);
  std::u16string text = u"Grüße, Ørsted: 3€ ✓ Ωmega";
  std::optional<KeyReceiver> receiver = platform_->keyReceiver();
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->pid, probe_->pid);
  ASSERT_EQ(platform_->postKeys({{0, true, 0, text}, {0, false, 0, {}}}, *receiver),
            KeyPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"entry\"", "Grüße, Ørsted: 3€ ✓ Ωmega\""}).empty())
      << "log ends: " << probeLog(*probe_).back();
}

TEST_P(BackendContract, KeysWithModifiersArePressedAroundTheKey) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  std::optional<KeyReceiver> receiver = platform_->keyReceiver();
  ASSERT_TRUE(receiver);
  ASSERT_EQ(platform_->postKeys({{0, true, kFlagShift, {}}, {0, false, kFlagShift, {}}}, *receiver),
            KeyPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"key\"", "\"name\":\"A\""}).empty());
  ASSERT_EQ(platform_->postKeys({{36, true, 0, {}}, {36, false, 0, {}}}, *receiver),
            KeyPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"key\"", "\"name\":\"Return\""}).empty());
}

}  // namespace

namespace {

TEST_P(BackendContract, FocusedPasswordFieldIsSecureAndTheEntryIsNot) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  // Clicks a field, waits until the probe saw the click, then gives the
  // toolkit a moment to move its focus before reading it.
  auto focusAfterClick = [&](Point p, bool wantSecure) {
    size_t seen = probeLog(*probe_).size();
    EXPECT_TRUE(platform_->postMouse({{MouseEventType::leftDown, p, MouseButton::left, 1},
                                      {MouseEventType::leftUp, p, MouseButton::left, 1}},
                                     probe_->pid) == PointerPosting::posted);
    for (int i = 0; i < 100 && probeLog(*probe_).size() == seen; ++i)
      std::this_thread::sleep_for(20ms);
    FocusedElement focus;
    for (int i = 0; i < 30; ++i) {
      focus = platform_->focusedElement();
      if (focus.roleKnown && focus.secure == wantSecure) break;
      std::this_thread::sleep_for(100ms);
    }
    return focus;
  };
  FocusedElement entry = focusAfterClick({400, 130}, false);  // the text entry
  EXPECT_EQ(entry.pid, probe_->pid);
  ASSERT_TRUE(entry.roleKnown) << "no answer from the accessibility bus";
  EXPECT_FALSE(entry.secure);
  FocusedElement password = focusAfterClick({400, 170}, true);  // the password entry
  EXPECT_EQ(password.pid, probe_->pid);
  ASSERT_TRUE(password.roleKnown);
  EXPECT_TRUE(password.secure) << probeLog(*probe_).back();
}

}  // namespace

namespace {

TEST_P(BackendContract, LaunchStartsTheInstalledEntryAndReturnsOnceItsWindowIsThere) {
  expectLaunchOfTheInstalledEntry(*platform_);
}

TEST_P(BackendContract, LaunchFailsForAProgramThatCannotStart) {
  std::filesystem::path file = session_->dir() / "broken.desktop";
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=/nonexistent/program %U\n";
  EXPECT_FALSE(platform_->launchAliases(file.string()));
  EXPECT_THROW(platform_->launch(file.string()), PlatformError);
  // Judged, then rewritten before the launch: nothing runs.
  const std::filesystem::path marker = DesktopSession::get()->dir() / "rewritten";
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=true\n";
  ASSERT_TRUE(platform_->launchAliases(file.string()));
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=touch " << marker.string()
                      << "\n";
  EXPECT_THROW(platform_->launch(file.string()), PlatformError);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=app \"unterminated\n";
  EXPECT_THROW(platform_->launch(file.string()), PlatformError);
}

}  // namespace

namespace {

TEST_P(BackendContract, AnApplicationThatDoesNotAnswerLeavesTheFocusRoleUnknown) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(platform_->focusedElement().roleKnown);
  kill(probe_->pid, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  FocusedElement focus = platform_->focusedElement();
  auto waited = std::chrono::steady_clock::now() - start;
  kill(probe_->pid, SIGCONT);
  EXPECT_EQ(focus.pid, probe_->pid);  // the X server still knows the window's owner
  EXPECT_FALSE(focus.roleKnown);      // typing is refused as "focus_unknown"
  EXPECT_LT(waited, 5s) << "the accessibility query must give up, not hang";
}

}  // namespace

namespace {

std::string a11yEnabled() {
  FILE* p = popen(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled 2>&1",
      "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  if (out.find("boolean true") != std::string::npos) return "true";
  if (out.find("boolean false") != std::string::npos) return "false";
  return out;
}

TEST_P(BackendContract, RequestingAccessibilityTurnsOnTheSessionsSwitch) {
  std::system(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
      "variant:boolean:false >/dev/null 2>&1");
  ASSERT_EQ(a11yEnabled(), "false");
  // Typing could only ever be refused: the permission is missing.
  EXPECT_FALSE(platform_->accessibilityTrusted());
  platform_->requestAccessibility();
  EXPECT_EQ(a11yEnabled(), "true");
  // Read afresh after the request, not from a second ago.
  EXPECT_TRUE(platform_->accessibilityTrusted());
  platform_->requestScreenCapture();  // nothing to grant on X11, and nothing breaks
  EXPECT_TRUE(platform_->screenCaptureAllowed());
}

TEST_P(BackendContract, WithoutASessionBusThereIsNoAccessibilityPermission) {
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string none = "unix:path=" + (session_->dir() / "no-bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", none.c_str(), 1);
  std::unique_ptr<Platform> platform = GetParam().make();
  auto start = std::chrono::steady_clock::now();
  const bool trusted = platform->accessibilityTrusted();
  auto waited = std::chrono::steady_clock::now() - start;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  EXPECT_FALSE(trusted);
  EXPECT_LT(waited, 1s);
  EXPECT_TRUE(platform->screenCaptureAllowed());
}

}  // namespace

namespace {

// A bare X client of the test's own, outside any toolkit.
struct RawWindow {
  xcb_connection_t* c = nullptr;
  xcb_window_t w = 0;
  ~RawWindow() {
    if (c) xcb_disconnect(c);
  }
};

}  // namespace

// What only an X11 backend meets: X clients of the test's own.
class X11Backend : public BackendContract {};

TEST_P(X11Backend, WindowClassTextReachesTheHostAsValidUtf8) {
  // WM_CLASS is Latin-1 by the book: "Café" arrives as the byte E9. Passed
  // on raw, it would make every "apps" answer unwritable as JSON.
  RawWindow raw;
  raw.c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(raw.c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(raw.c)).data;
  raw.w = xcb_generate_id(raw.c);
  xcb_create_window(raw.c, XCB_COPY_FROM_PARENT, raw.w, screen->root, 1200, 700, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char wmClass[] = "caf\xe9\0Caf\xe9";  // instance, class, each NUL-terminated
  xcb_change_property(raw.c, XCB_PROP_MODE_REPLACE, raw.w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wmClass, wmClass);
  xcb_map_window(raw.c, raw.w);
  xcb_flush(raw.c);

  std::optional<RunningApplication> mine;
  for (int i = 0; i < 100 && !mine; ++i) {
    for (RunningApplication& app : platform_->runningApplications())
      if (app.pid == getpid()) mine = app;
    if (!mine) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(mine) << "the window was never managed";
  EXPECT_EQ(mine->bundleId, "Caf\xc3\xa9");
  EXPECT_EQ(mine->name, "Caf\xc3\xa9");
}

namespace {

const BackendUnderTest kX11{"X11", &makeX11Platform, &DesktopSession::get};

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info) {
  return info.param.name;
}

}  // namespace

// Every backend with the session it drives.
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values(kX11), backendName);
INSTANTIATE_TEST_SUITE_P(X11Only, X11Backend, ::testing::Values(kX11), backendName);
