// The port's contract, checked on each backend called directly, on the
// private session it drives, with probe windows: what it reports and what
// its input really does. A new backend inherits every case by adding one
// line to the list its test binary instantiates (backend_contract_x11.cc,
// tests/sway/backend_contract_sway.cc).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backend_contract.h"
#include "launch_checks.h"
#include "session_processes.h"

using namespace std::chrono_literals;

void BackendContract::TearDownTestSuite() {
  for (auto& [name, started] : probes_)
    if (started.probe) started.session->stop(started.probe->pid);
  probes_.clear();
}

void BackendContract::SetUp() {
  session_ = GetParam().session();
  if (!session_) GTEST_SKIP() << "the " << GetParam().name << " session cannot start here";
  // One probe per session, for all of its cases.
  Started& started = probes_[GetParam().name];
  if (!started.probe) {
    started.session = session_;
    started.probe = session_->startProbe("dev.desktophelper.Probe");
    if (started.probe) started.content = session_->content(*started.probe).value_or(Rect{});
  }
  ASSERT_TRUE(started.probe) << "the probe did not start";
  ASSERT_GE(started.content.w(), 800) << "the probe's content is not on screen";
  probe_ = &*started.probe;
  content_ = started.content;
  platform_ = GetParam().make();
}

std::optional<RunningApplication> BackendContract::probeApp() {
  for (RunningApplication& app : platform_->runningApplications())
    if (app.pid == probe_->pid) return app;
  return std::nullopt;
}

Point BackendContract::at(double x, double y) { return {content_.minX() + x, content_.minY() + y}; }

std::vector<std::string> BackendContract::logged(Point screen) {
  const Point origin = session_->logOrigin(*probe_);
  char x[64], y[64];
  std::snprintf(x, sizeof x, "\"rootX\":%.2f", screen.x - origin.x);
  std::snprintf(y, sizeof y, "\"rootY\":%.2f", screen.y - origin.y);
  return {x, y};
}

namespace {

bool holdsAll(const std::string& line, const std::vector<std::string>& needles) {
  return std::all_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return line.find(n) != std::string::npos; });
}

}  // namespace

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info) {
  return info.param.name;
}

namespace {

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
  EXPECT_LE(it->bounds->minX(), content_.minX());
  EXPECT_LE(it->bounds->minY(), content_.minY());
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
  // The screen is 1920x1080: the image is three quarters of it.
  auto pixel = [&](Point screen) {
    const size_t x = static_cast<size_t>(screen.x * 0.75), y = static_cast<size_t>(screen.y * 0.75);
    return &image.rgba[(y * 1440 + x) * 4];
  };
  // Outside the window (right of and below its frame): opaque black.
  // Inside, in the scrolled text: the light theme.
  std::optional<std::vector<WindowRecord>> list = platform_->windowList();
  ASSERT_TRUE(list);
  std::optional<Rect> frame;
  for (const WindowRecord& r : *list)
    if (r.ownerPid == probe_->pid) frame = r.bounds;
  ASSERT_TRUE(frame);
  ASSERT_LT(frame->maxX(), 1900);
  ASSERT_LT(frame->maxY(), 1060);
  const uint8_t* outside = pixel({(frame->maxX() + 1920) / 2, (frame->maxY() + 1080) / 2});
  EXPECT_EQ(outside[0], 0);
  EXPECT_EQ(outside[1], 0);
  EXPECT_EQ(outside[2], 0);
  EXPECT_EQ(outside[3], 255);
  const uint8_t* inside = pixel(at(299, 300));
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
  const Point p = at(399, 400);
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::leftDown, p, MouseButton::left, 1},
                                    {MouseEventType::leftUp, p, MouseButton::left, 1}},
                                   probe_->pid) == PointerPosting::posted);
  std::vector<std::string> press = logged(p);
  press.insert(press.end(), {"\"press\"", "\"button\":1"});
  EXPECT_FALSE(waitForLog(*probe_, press).empty()) << "log ends: " << probeLog(*probe_).back();
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::rightDown, p, MouseButton::right, 1},
                                    {MouseEventType::rightUp, p, MouseButton::right, 1}},
                                   probe_->pid) == PointerPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"press\"", "\"button\":3"}).empty());
  // A wheel notch is a step for the toolkit; a horizontal one may come as
  // a smooth delta instead (GTK on Wayland takes it as from a tilting
  // wheel): either way, with its sign.
  struct Case {
    ScrollEvent wheel;
    std::vector<std::string> step, smooth;
  } cases[] = {{{2, 0}, {"\"up\""}, {}},
               {{-1, 0}, {"\"down\""}, {}},
               {{0, 1}, {"\"left\""}, {"\"smooth\"", "\"dx\":-"}},
               {{0, -1}, {"\"right\""}, {"\"smooth\"", "\"dx\":1"}}};
  for (const Case& c : cases) {
    const size_t seen = probeLog(*probe_).size();
    ASSERT_EQ(platform_->postScroll(p, c.wheel, probe_->pid), PointerPosting::posted);
    auto arrived = [&] {
      std::vector<std::string> lines = probeLog(*probe_);
      for (size_t i = seen; i < lines.size(); ++i)
        if (holdsAll(lines[i], {"\"scroll\""}) &&
            (holdsAll(lines[i], c.step) || (!c.smooth.empty() && holdsAll(lines[i], c.smooth))))
          return true;
      return false;
    };
    EXPECT_TRUE(waitUntil(arrived, 5s)) << c.step[0] << ", log ends: " << probeLog(*probe_).back();
  }
}

TEST_P(BackendContract, TextWithLettersMissingFromTheKeyboardArrivesUnchanged) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  // Focus the text entry (first row, right of its label).
  const Point entry = at(299, 30);
  ASSERT_TRUE(platform_->postMouse({{MouseEventType::leftDown, entry, MouseButton::left, 1},
                                    {MouseEventType::leftUp, entry, MouseButton::left, 1}},
                                   probe_->pid) == PointerPosting::posted);
  std::this_thread::sleep_for(200ms);
  std::u16string text = u"Grüße, Ørsted: 3€ ✓ Ωmega";
  std::optional<KeyReceiver> receiver = platform_->keyReceiver();
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->pid, probe_->pid);
  size_t pressed = 0;
  ASSERT_EQ(platform_->postKeys({{0, true, 0, text}, {0, false, 0, {}}}, *receiver, pressed),
            KeyPosting::posted);
  EXPECT_EQ(pressed, text.size());  // one press per character, none beyond the basic plane
  EXPECT_FALSE(waitForLog(*probe_, {"\"entry\"", "Grüße, Ørsted: 3€ ✓ Ωmega\""}).empty())
      << "log ends: " << probeLog(*probe_).back();
}

TEST_P(BackendContract, KeysWithModifiersArePressedAroundTheKey) {
  platform_->activate(probe_->pid);
  std::this_thread::sleep_for(300ms);
  std::optional<KeyReceiver> receiver = platform_->keyReceiver();
  ASSERT_TRUE(receiver);
  size_t pressed = 0;
  ASSERT_EQ(platform_->postKeys({{0, true, kFlagShift, {}}, {0, false, kFlagShift, {}}}, *receiver,
                                pressed),
            KeyPosting::posted);
  EXPECT_EQ(pressed, 1u);
  EXPECT_FALSE(waitForLog(*probe_, {"\"key\"", "\"name\":\"A\""}).empty());
  ASSERT_EQ(platform_->postKeys({{36, true, 0, {}}, {36, false, 0, {}}}, *receiver, pressed),
            KeyPosting::posted);
  EXPECT_FALSE(waitForLog(*probe_, {"\"key\"", "\"name\":\"Return\""}).empty());
}

}  // namespace

namespace {

TEST_P(BackendContract, FocusedPasswordFieldIsSecureAndTheEntryIsNot) {
  platform_->activate(probe_->pid);
  // A window manager may restack or redraw its frame around the probe when
  // it is activated; a press within a second of a foreign window changing
  // over its pixel is refused on purpose, so the clicks wait that out.
  std::this_thread::sleep_for(1200ms);
  // Clicks a field, waits until the probe saw the click, then gives the
  // toolkit a moment to move its focus before reading it.
  auto focusAfterClick = [&](Point p, bool wantSecure) {
    size_t seen = probeLog(*probe_).size();
    const PointerPosting posted =
        platform_->postMouse({{MouseEventType::leftDown, p, MouseButton::left, 1},
                              {MouseEventType::leftUp, p, MouseButton::left, 1}},
                             probe_->pid);
    EXPECT_TRUE(posted == PointerPosting::posted)
        << "at " << p.x << "," << p.y << ": " << static_cast<int>(posted);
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
  FocusedElement entry = focusAfterClick(at(299, 30), false);  // the text entry
  EXPECT_EQ(entry.pid, probe_->pid);
  ASSERT_TRUE(entry.roleKnown) << "no answer from the accessibility bus";
  EXPECT_FALSE(entry.secure);
  FocusedElement password = focusAfterClick(at(299, 70), true);  // the password entry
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
  EXPECT_THROW(platform_->launch(file.string(), {}), PlatformError);
  // Judged, then rewritten before the launch: nothing runs.
  const std::filesystem::path marker = session_->dir() / "rewritten";
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=true\n";
  ASSERT_TRUE(platform_->launchAliases(file.string()));
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=touch " << marker.string()
                      << "\n";
  EXPECT_THROW(platform_->launch(file.string(), {}), PlatformError);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=app \"unterminated\n";
  EXPECT_THROW(platform_->launch(file.string(), {}), PlatformError);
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
  EXPECT_EQ(focus.pid, probe_->pid);  // the display server still knows the window's owner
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
  platform_->requestScreenCapture();  // nothing to grant here, and nothing breaks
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
