// The sway backend on a private headless sway with real applications: what
// it reports, what its captures hold, and where its input lands, judged by
// the applications' own logs.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "helper_process.h"
#include "launch_checks.h"
#include "platform/sway/sway_platform.h"
#include "sway_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct App {
  pid_t pid = -1;
  fs::path log;
};

std::vector<std::string> logLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Waits until a line from `from` on holds every needle; returns it or "".
std::string waitForLine(const fs::path& log, const std::vector<std::string>& needles,
                        size_t from = 0, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    std::vector<std::string> lines = logLines(log);
    for (size_t i = from; i < lines.size(); ++i)
      if (std::all_of(needles.begin(), needles.end(),
                      [&](const std::string& n) { return lines[i].find(n) != std::string::npos; }))
        return lines[i];
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// A probe window; `env` picks its toolkit backend (GDK_BACKEND=x11 for
// Xwayland).
App startProbe(SwaySession& s, const std::string& id, const std::vector<std::string>& env = {}) {
  App app;
  app.log = s.dir() / (id + "-" + std::to_string(std::rand()) + ".log");
  app.pid = s.start({DH_PROBE, "--log", app.log.string(), "--id", id, "--title", id, "--width",
                     "800", "--height", "600"},
                    env);
  if (waitForLine(app.log, {"\"ready\""}, 0, 15s).empty()) ADD_FAILURE() << id << " did not start";
  // sway settles a new window's geometry shortly after it maps.
  std::this_thread::sleep_for(300ms);
  return app;
}

class SwayBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = SwaySession::get();
    if (!session_) return;
    probe_ = startProbe(*session_, "dev.desktophelper.Probe");
  }
  static void TearDownTestSuite() {
    if (session_) session_->stop(probe_.pid);
  }
  void SetUp() override {
    if (!session_) GTEST_SKIP() << "sway is not installed";
    ASSERT_TRUE(swaySessionAnswers());
    platform_ = makeSwayPlatform();
    platform_->activate(probe_.pid);
    std::this_thread::sleep_for(200ms);
  }

  // The probe's window as the inventory lists it.
  std::optional<Rect> probeBounds() {
    std::optional<std::vector<WindowRecord>> list = platform_->windowList();
    if (!list) return std::nullopt;
    for (const WindowRecord& r : *list)
      if (r.ownerPid == probe_.pid) return r.bounds;
    return std::nullopt;
  }
  PointerPosting click(Point p, MouseButton button = MouseButton::left) {
    MouseEventType down = button == MouseButton::left ? MouseEventType::leftDown
                                                      : MouseEventType::rightDown;
    MouseEventType up = button == MouseButton::left ? MouseEventType::leftUp
                                                    : MouseEventType::rightUp;
    return platform_->postMouse({{down, p, button, 1}, {up, p, button, 1}}, probe_.pid);
  }

  static inline SwaySession* session_ = nullptr;
  static inline App probe_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(SwayBackend, ListsTheProbeByItsApplicationIdAsFrontmost) {
  bool listed = false;
  for (const RunningApplication& app : platform_->runningApplications())
    if (app.pid == probe_.pid) {
      listed = true;
      EXPECT_EQ(app.bundleId, "dev.desktophelper.Probe");
      EXPECT_TRUE(app.regular);
      EXPECT_FALSE(app.shielded);
    }
  EXPECT_TRUE(listed);
  EXPECT_EQ(platform_->frontmostPid(), probe_.pid);
  EXPECT_EQ(platform_->applicationsWithBundleId("dev.desktophelper.Probe").size(), 1u);
  ShareableContent content = platform_->shareableContent();
  ASSERT_EQ(content.displays.size(), 1u);
  EXPECT_EQ(content.displays[0].frame, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(platform_->displayBounds(content.displays[0].id), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(platform_->displayBounds(content.displays[0].id + 999), Rect{});
}

TEST_F(SwayBackend, PermissionsFollowWhatTheCompositorOffers) {
  EXPECT_TRUE(platform_->screenCaptureAllowed());
  EXPECT_TRUE(platform_->accessibilityTrusted());
}

TEST_F(SwayBackend, CaptureHoldsTheProbeOnBlackWithoutSwaysTitleBar) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  ShareableContent content = platform_->shareableContent();
  Image image =
      platform_->captureImage({content.displays[0].id, probe_.pid, "dev.desktophelper.Probe",
                               1920, 1080});
  ASSERT_EQ(image.rgba.size(), 1920u * 1080u * 4u);
  auto sum = [&](int x, int y) {
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * 1920 + x) * 4];
    return p[0] + p[1] + p[2];
  };
  // The middle of the window: the light theme. Its title bar (sway's) and
  // everything outside: black.
  EXPECT_GT(sum(static_cast<int>(bounds->minX() + bounds->w() / 2),
                static_cast<int>(bounds->minY() + bounds->h() / 2)),
            300);
  EXPECT_EQ(sum(static_cast<int>(bounds->minX() + 40), static_cast<int>(bounds->minY() + 5)), 0);
}

TEST_F(SwayBackend, ClicksAndWheelArriveWhereSent) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  // Low in the window: the scrolled text.
  Point p{bounds->minX() + 300, bounds->maxY() - 100};
  size_t seen = logLines(probe_.log).size();
  ASSERT_EQ(click(p), PointerPosting::posted);
  EXPECT_FALSE(waitForLine(probe_.log, {"\"press\"", "\"button\":1"}, seen).empty());
  ASSERT_EQ(click(p, MouseButton::right), PointerPosting::posted);
  EXPECT_FALSE(waitForLine(probe_.log, {"\"press\"", "\"button\":3"}, seen).empty());
  // GTK takes the vertical wheel in steps and the horizontal one as
  // smooth deltas (as from a real tilting wheel): either way, its sign.
  struct Case {
    ScrollEvent wheel;
    std::vector<std::string> needles;
  } cases[] = {{{2, 0}, {"\"up\""}},
               {{-1, 0}, {"\"down\""}},
               {{0, 1}, {"\"smooth\"", "\"dx\":-1.50"}},
               {{0, -1}, {"\"smooth\"", "\"dx\":1.50"}}};
  for (const Case& c : cases) {
    seen = logLines(probe_.log).size();
    ASSERT_EQ(platform_->postScroll(p, c.wheel, probe_.pid), PointerPosting::posted);
    std::vector<std::string> needles = c.needles;
    needles.push_back("\"scroll\"");
    EXPECT_FALSE(waitForLine(probe_.log, needles, seen).empty())
        << needles[0] << ", log ends: " << logLines(probe_.log).back();
  }
}

// The modifiers go to the seat's keyboard: only while its focus is the
// receiver checked, and never left set.
TEST_F(SwayBackend, AModifiedClickArrivesWithItsStateOnlyWhileTheFocusIsTheReceiver) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  const Point p{bounds->minX() + 300, bounds->maxY() - 100};
  const std::vector<MouseEvent> events = {{MouseEventType::leftDown, p, MouseButton::left, 1},
                                          {MouseEventType::leftUp, p, MouseButton::left, 1}};
  std::optional<KeyReceiver> receiver = platform_->keyReceiver();
  ASSERT_TRUE(receiver && receiver->pid == probe_.pid);

  size_t seen = logLines(probe_.log).size();
  ASSERT_EQ(platform_->postModifiedClick(events, kFlagShift, *receiver, probe_.pid),
            ModifiedClickPosting::posted);
  EXPECT_FALSE(
      waitForLine(probe_.log, {"\"kind\":\"press\"", "\"button\":1", "\"state\":1}"}, seen)
          .empty());
  // Its release (Shift and Button1 held) is in before what follows is
  // counted: it may reach the log after the press has been read.
  EXPECT_FALSE(
      waitForLine(probe_.log, {"\"kind\":\"release\"", "\"button\":1", "\"state\":257}"},
                  seen)
          .empty());

  // A receiver that is not the seat's focus, or not the clicked
  // application's: nothing is sent.
  KeyReceiver elsewhere = *receiver;
  elsewhere.window += 1000;
  KeyReceiver grabbed;
  grabbed.grabbed = true;
  seen = logLines(probe_.log).size();
  EXPECT_EQ(platform_->postModifiedClick(events, kFlagShift, elsewhere, probe_.pid),
            ModifiedClickPosting::focusMoved);
  EXPECT_EQ(platform_->postModifiedClick(events, kFlagControl, grabbed, probe_.pid),
            ModifiedClickPosting::focusMoved);
  EXPECT_EQ(platform_->postModifiedClick(events, kFlagShift, *receiver, probe_.pid + 1),
            ModifiedClickPosting::focusMoved);
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> after = logLines(probe_.log);
  for (size_t i = seen; i < after.size(); ++i)
    EXPECT_EQ(after[i].find("\"button\""), std::string::npos) << after[i];

  // Nothing left set: a plain click carries no modifier.
  ASSERT_EQ(click(p), PointerPosting::posted);
  EXPECT_FALSE(
      waitForLine(probe_.log, {"\"kind\":\"press\"", "\"button\":1", "\"state\":0}"}, seen)
          .empty());
}

TEST_F(SwayBackend, TitleBarsAndCoveringWindowsAreNotTheProbes) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  // sway's title bar: nobody to check, so nothing is posted there.
  Point title{bounds->minX() + 40, bounds->minY() + 5};
  EXPECT_EQ(platform_->pointerReceiver(title).kind, PointerReceiver::Kind::unknown);
  EXPECT_EQ(click(title), PointerPosting::receiverMoved);

  // A floating window over the probe takes the points under it, and its
  // pixels never reach the probe's capture.
  App cover = startProbe(*session_, "dev.desktophelper.Cover");
  session_->command("[pid=" + std::to_string(cover.pid) +
                    "] floating enable, resize set 400 300, move position 200 200");
  std::this_thread::sleep_for(400ms);
  Point under{400, 400};
  PointerReceiver r = platform_->pointerReceiver(under);
  EXPECT_EQ(r.kind, PointerReceiver::Kind::window);
  EXPECT_EQ(r.pid, cover.pid);
  size_t seen = logLines(cover.log).size();
  EXPECT_EQ(click(under), PointerPosting::receiverMoved);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(waitForLine(cover.log, {"\"press\""}, seen, 300ms).empty());

  ShareableContent content = platform_->shareableContent();
  Image image = platform_->captureImage(
      {content.displays[0].id, probe_.pid, "dev.desktophelper.Probe", 1920, 1080});
  const uint8_t* p = &image.rgba[(static_cast<size_t>(400) * 1920 + 400) * 4];
  EXPECT_EQ(p[0] + p[1] + p[2], 0) << "the covering window's pixels are in the capture";
  session_->stop(cover.pid);
}

TEST_F(SwayBackend, AnXwaylandProbeTakesClicks) {
  App x = startProbe(*session_, "dev.desktophelper.XProbe", {"GDK_BACKEND=x11"});
  platform_->activate(x.pid);
  std::this_thread::sleep_for(300ms);
  std::optional<Rect> bounds;
  for (const WindowRecord& r : platform_->windowList().value_or(std::vector<WindowRecord>{}))
    if (r.ownerPid == x.pid) bounds = r.bounds;
  ASSERT_TRUE(bounds);
  Point p{bounds->minX() + 300, bounds->maxY() - 100};
  size_t seen = logLines(x.log).size();
  ASSERT_EQ(platform_->postMouse({{MouseEventType::leftDown, p, MouseButton::left, 1},
                                  {MouseEventType::leftUp, p, MouseButton::left, 1}},
                                 x.pid),
            PointerPosting::posted);
  EXPECT_FALSE(waitForLine(x.log, {"\"press\"", "\"button\":1"}, seen).empty());
  session_->stop(x.pid);
}

TEST_F(SwayBackend, TheHelperServesTheSessionEndToEnd) {
  // nobody's login shell would end the terminal at once.
  pid_t foot = session_->start({"foot", "sleep", "600"});
  for (int i = 0; i < 100 && !platform_->applicationWithPid(foot); ++i)
    std::this_thread::sleep_for(50ms);
  std::string listed;
  for (const RunningApplication& app : platform_->runningApplications())
    listed += std::to_string(app.pid) + " " + app.bundleId.value_or("-") + "; ";
  ASSERT_TRUE(platform_->applicationWithPid(foot))
      << "foot " << foot << " did not start: " << ::testing::PrintToString(logLines(session_->dir() / "programs.log"))
      << "; listed: " << listed;
  HelperProcess helper;
  EXPECT_EQ(helper.request(R"({"id":1,"op":"status"})"),
            R"({"id":1,"result":{"accessibility":true,"screen":true}})");
  const std::string appsLine = helper.request(R"({"id":2,"op":"apps"})");
  std::unique_ptr<Response> apps = parse(appsLine);
  std::map<std::string, std::string> tiers;
  for (auto& [id, tier] : apps->apps()) tiers[id] = tier;
  EXPECT_EQ(tiers["dev.desktophelper.Probe"], "full");
  EXPECT_EQ(tiers["foot"], "click") << appsLine;
  session_->stop(foot);

  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  // This test process would otherwise be a windowless client the helper
  // cannot see through.
  platform_.reset();
  helper.request(R"({"id":3,"op":"setApproved","approved":["dev.desktophelper.Probe"]})");
  std::unique_ptr<Response> shot =
      parse(helper.request(R"({"id":4,"op":"activate_app","app":"dev.desktophelper.Probe"})"));
  ASSERT_EQ(shot->error(), "") << "activate_app refused";
  std::optional<std::string> id = shot->text("screenshotId");
  ASSERT_TRUE(id);
  std::optional<int64_t> width = shot->integer("width");
  ASSERT_TRUE(width);
  const double scale = double(*width) / 1920;
  const int x = static_cast<int>((bounds->minX() + 300) * scale);
  const int y = static_cast<int>((bounds->maxY() - 100) * scale);
  size_t seen = logLines(probe_.log).size();
  std::unique_ptr<Response> clicked = parse(helper.request(
      R"({"id":5,"op":"click","screenshotId":")" + *id + R"(","x":)" + std::to_string(x) +
      R"(,"y":)" + std::to_string(y) + R"(,"button":"left","count":2})"));
  EXPECT_EQ(clicked->error(), "");
  // Both presses reached the probe close enough for it to see a double click.
  EXPECT_FALSE(waitForLine(probe_.log, {"\"double\"", "\"button\":1"}, seen).empty());

  // A click with modifiers held: the probe reads them from its keyboard
  // with the press (sway's own uses of the modifiers, and the typing
  // check's success, are the key suite's). Where the focus cannot be read
  // the typing check refuses first, and nothing reaches the probe.
  std::optional<std::string> next = clicked->text("screenshotId");
  ASSERT_TRUE(next);
  seen = logLines(probe_.log).size();
  std::unique_ptr<Response> modified = parse(helper.request(
      R"({"id":6,"op":"click","screenshotId":")" + *next + R"(","x":)" + std::to_string(x) +
      R"(,"y":)" + std::to_string(y) + R"(,"modifiers":["shift"]})"));
  if (modified->error().empty()) {
    EXPECT_FALSE(
        waitForLine(probe_.log, {"\"kind\":\"press\"", "\"button\":1", "\"state\":1}"}, seen)
            .empty());
  } else {
    EXPECT_EQ(modified->error(), "focus_unknown");
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> after = logLines(probe_.log);
    for (size_t i = seen; i < after.size(); ++i) {
      EXPECT_EQ(after[i].find("\"button\""), std::string::npos) << after[i];
      EXPECT_EQ(after[i].find("\"key\""), std::string::npos) << after[i];
    }
  }
  EXPECT_EQ(helper.errorOutput(), "");
}

TEST_F(SwayBackend, ALayerSurfaceRefusesClicksAndCapturesUntilItsProgramIsTrusted) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  const Point over{bounds->minX() + 500, bounds->minY() + 300};
  const Point beside{bounds->minX() + 200, bounds->maxY() - 100};
  const fs::path log = session_->dir() / "overlay.log";
  pid_t overlay = session_->start({DH_LAYER_OVERLAY, "--log", log.string(), "--x",
                                   std::to_string(int(over.x) - 50), "--y",
                                   std::to_string(int(over.y) - 50), "--width", "100", "--height",
                                   "100"});
  ASSERT_FALSE(waitForLine(log, {"\"ready\""}, 0, 5s).empty());
  ShareableContent content = platform_->shareableContent();
  const CaptureRequest request{content.displays[0].id, probe_.pid, "dev.desktophelper.Probe",
                               1920, 1080};

  // The tree does not list it: nothing is clicked and nothing captured
  // while it is connected, anywhere on the screen.
  EXPECT_EQ(platform_->pointerReceiver(beside).kind, PointerReceiver::Kind::unknown);
  EXPECT_EQ(click(over), PointerPosting::receiverMoved);
  EXPECT_EQ(click(beside), PointerPosting::receiverMoved);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(waitForLine(log, {"\"button\""}, 0, 200ms).empty()) << "the overlay was clicked";
  try {
    platform_->captureImage(request);
    ADD_FAILURE() << "captured with the overlay's client connected";
  } catch (const PlatformError& e) {
    EXPECT_NE(std::string(e.what()).find("dh-layer-overlay"), std::string::npos) << e.what();
  }

  // Named by the user: its surfaces are accepted, in captures too.
  const std::string trusted = std::getenv("DESKTOP_HELPER_TRUSTED_CLIENTS");
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", (trusted + ",dh-layer-overlay").c_str(), 1);
  size_t seen = logLines(probe_.log).size();
  EXPECT_EQ(click(beside), PointerPosting::posted);
  EXPECT_FALSE(waitForLine(probe_.log, {"\"press\""}, seen).empty());
  Image image = platform_->captureImage(request);
  const uint8_t* p = &image.rgba[(static_cast<size_t>(over.y) * 1920 + size_t(over.x)) * 4];
  EXPECT_EQ(p[0], 255);  // magenta: its pixels are in the application's image
  EXPECT_EQ(p[1], 0);
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", trusted.c_str(), 1);
  session_->stop(overlay);
}

TEST_F(SwayBackend, APanelsZoneIsRefusedEvenUnderAFloatingWindow) {
  // A trusted panel, 40 high along the top, as waybar keeps its zone.
  const fs::path log = session_->dir() / "panel.log";
  pid_t panel = session_->start({DH_LAYER_OVERLAY, "--log", log.string(), "--panel", "40"});
  ASSERT_FALSE(waitForLine(log, {"\"ready\""}, 0, 5s).empty());
  const std::string trusted = std::getenv("DESKTOP_HELPER_TRUSTED_CLIENTS");
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", (trusted + ",dh-layer-overlay").c_str(), 1);
  // A floating window reaching up into the zone, where the panel lies above it.
  session_->command("[pid=" + std::to_string(probe_.pid) +
                    "] floating enable, resize set 600 400, move absolute position 300 0");
  std::this_thread::sleep_for(400ms);
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  ASSERT_LT(bounds->minY(), 40);
  EXPECT_EQ(platform_->pointerReceiver({bounds->minX() + 100, 38}).kind,
            PointerReceiver::Kind::unknown);
  EXPECT_EQ(platform_->pointerReceiver({bounds->minX() + 100, 200}).pid, probe_.pid);
  session_->command("[pid=" + std::to_string(probe_.pid) + "] floating disable");
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", trusted.c_str(), 1);
  session_->stop(panel);
  std::this_thread::sleep_for(300ms);
}

TEST_F(SwayBackend, PointsUnderAnXwaylandOverrideRedirectWindowAreRefused) {
  std::optional<Rect> bounds = probeBounds();
  ASSERT_TRUE(bounds);
  // An X11 menu-like window over the probe: sway's tree does not list it.
  const Point under{bounds->minX() + 400, bounds->minY() + 400};
  const fs::path log = session_->dir() / "intruder.log";
  pid_t intruder = session_->start(
      {DH_INTRUDER, "--log", log.string(), "--override-redirect", "--at",
       std::to_string(int(under.x) - 50) + "," + std::to_string(int(under.y) - 50) + ",100,100"});
  ASSERT_FALSE(waitForLine(log, {"\"ready\""}, 0, 10s).empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(platform_->pointerReceiver(under).kind, PointerReceiver::Kind::unknown);
  EXPECT_EQ(click(under), PointerPosting::receiverMoved);
  // Beside it the probe is still reached.
  const Point beside{under.x + 200, under.y};
  EXPECT_EQ(platform_->pointerReceiver(beside).pid, probe_.pid);
  // Its pixels stay out of the probe's capture.
  ShareableContent content = platform_->shareableContent();
  Image image = platform_->captureImage(
      {content.displays[0].id, probe_.pid, "dev.desktophelper.Probe", 1920, 1080});
  const uint8_t* p = &image.rgba[(static_cast<size_t>(under.y) * 1920 + size_t(under.x)) * 4];
  EXPECT_EQ(p[0] + p[1] + p[2], 0);
  session_->stop(intruder);
}

// Launched with the session's Wayland display: a native window, named by
// its app_id (under Xwayland it would go by its class).
TEST_F(SwayBackend, LaunchStartsTheInstalledEntryAndReturnsOnceItsWindowIsThere) {
  expectLaunchOfTheInstalledEntry(*platform_);
}

}  // namespace
