// The built binary driven through its request lines on the private session:
// the probe application, an xterm partly over it, and windows of the test
// itself that cover or move.

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "helper_process.h"
#include "platform/x11/x11_platform.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kProbeId = "dev.desktophelper.Probe";
// The probe's client area on the 1920x1080 screen; screenshots are
// 1440x810, so a screen point is 3/4 of it in image pixels.
constexpr int kProbeX = 100, kProbeY = 80, kProbeW = 800, kProbeH = 600;

std::string px(double screen) { return std::to_string(screen * 0.75); }

class HelperOnDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    probe_ = startProbe(kProbeId, "Probe", kProbeX, kProbeY, kProbeW, kProbeH);
    // A red xterm over the probe's lower right corner and beyond it.
    xterm_ = s->start({"xterm", "-bg", "red", "-geometry", "60x20+700+450"});
    platform_ = makeX11Platform();
    for (int i = 0; i < 100 && !xtermFrame(); ++i) std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    if (DesktopSession* s = DesktopSession::get()) {
      if (probe_) s->stop(probe_->pid);
      s->stop(xterm_);
    }
    probe_.reset();
    platform_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_) << "the probe did not start";
    ASSERT_TRUE(xtermFrame()) << "xterm did not start";
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "") << "the helper never writes to stderr";
    }
  }

  static std::optional<Rect> xtermFrame() {
    std::optional<std::vector<WindowRecord>> list = platform_->windowList();
    if (!list) return std::nullopt;
    for (const WindowRecord& r : *list)
      if (r.ownerPid == xterm_ && r.bounds) return r.bounds;
    return std::nullopt;
  }

  std::unique_ptr<Response> send(const std::string& line,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return parse(helper_->request(line, timeout));
  }

  // Approves the probe, brings it to the front and returns the screenshot id.
  std::string frontProbe() {
    EXPECT_EQ(
        send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Probe"]})")->error(), "");
    auto r = send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Probe"})");
    EXPECT_EQ(r->error(), "");
    return r->text("screenshotId").value_or("");
  }

  std::string click(const std::string& shot, double screenX, double screenY,
                    const std::string& extra = "") {
    return send(R"({"id":5,"op":"click","screenshotId":")" + shot + R"(","x":)" + px(screenX) +
                R"(,"y":)" + px(screenY) + extra + "}")
        ->error();
  }

  static inline std::optional<Probe> probe_;
  static inline pid_t xterm_ = -1;
  static inline std::unique_ptr<Platform> platform_;
  std::unique_ptr<HelperProcess> helper_;
};

// A window of this test process: another application as far as the helper
// can tell. Override-redirect, so no window manager moves or decorates it.
class CoveringWindow {
 public:
  // An input-only window draws nothing but still takes the clicks in its area.
  explicit CoveringWindow(Rect r, bool inputOnly = false) : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    uint32_t drawn[] = {s->black_pixel, 1};
    uint32_t invisible[] = {1};
    xcb_create_window(
        c_, inputOnly ? 0 : XCB_COPY_FROM_PARENT, w_, s->root, static_cast<int16_t>(r.x),
        static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height),
        0, inputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT,
        inputOnly ? XCB_COPY_FROM_PARENT : s->root_visual,
        inputOnly ? XCB_CW_OVERRIDE_REDIRECT : XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
        inputOnly ? invisible : drawn);
    xcb_map_window(c_, w_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~CoveringWindow() {
    xcb_destroy_window(c_, w_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t w_;
};

TEST_F(HelperOnDesktop, AppsListsBothApplicationsWithTheirIdsAndTiers) {
  auto r = send(R"({"id":1,"op":"apps"})");
  ASSERT_EQ(r->error(), "");
  std::string probeTier, xtermTier;
  for (const auto& [id, tier] : r->apps()) {
    if (id == kProbeId) probeTier = tier;
    if (id == "debian-xterm") xtermTier = tier;
  }
  EXPECT_EQ(probeTier, "full");
  EXPECT_EQ(xtermTier, "click");  // terminals may be clicked, never typed into
}

TEST_F(HelperOnDesktop, ScreenshotShowsOnlyTheProbeScaledOnBlack) {
  frontProbe();
  auto r = send(R"({"id":3,"op":"screenshot","app":"dev.desktophelper.Probe"})");
  ASSERT_EQ(r->error(), "");
  EXPECT_EQ(r->integer("width"), 1440);
  EXPECT_EQ(r->integer("height"), 810);
  std::optional<Image> image = decodeScreenshot(*r);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 1440);
  ASSERT_EQ(image->height, 810);
  auto at = [&](double sx, double sy) {
    size_t i = (static_cast<size_t>(sy * 0.75) * 1440 + static_cast<size_t>(sx * 0.75)) * 4;
    return std::array<int, 3>{image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]};
  };
  std::array<int, 3> black{0, 0, 0};
  // The probe's own light background.
  std::array<int, 3> inside = at(kProbeX + 20, kProbeY + 300);
  EXPECT_GT(inside[0] + inside[1] + inside[2], 400);
  // Where only the xterm is: black, not its red.
  std::optional<Rect> xterm = xtermFrame();
  ASSERT_TRUE(xterm);
  EXPECT_EQ(at(xterm->maxX() - 10, xterm->maxY() - 10), black);
  // Nowhere a red pixel: not even where the xterm lies over the probe.
  size_t red = 0;
  for (size_t i = 0; i < image->rgba.size(); i += 4)
    if (image->rgba[i] > 200 && image->rgba[i + 1] < 50 && image->rgba[i + 2] < 50) ++red;
  EXPECT_EQ(red, 0u);
}

// A screen that did not change is answered with the very image it gave
// before, under a new id that alone is current. A window of another client
// that appears inside the captured one changes the picture, and once it is
// gone and the paint-out's moment has passed, the picture is the window's
// own again, never the painted-out one kept.
TEST_F(HelperOnDesktop, AnUnchangedScreenGivesTheSameImageAndAForeignChildChangesIt) {
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":["debian-xterm"]})")->error(), "");
  auto shoot = [&] { return send(R"({"id":3,"op":"screenshot","app":"debian-xterm"})"); };
  // The xterm may still be redrawing after the focus left it for the probe
  // (its cursor turns hollow): once it rests, two pictures are the same.
  auto first = shoot();
  ASSERT_EQ(first->error(), "");
  auto again = shoot();
  ASSERT_EQ(again->error(), "");
  for (int i = 0; i < 10 && again->text("data") != first->text("data"); ++i) {
    std::this_thread::sleep_for(200ms);
    first = std::move(again);
    again = shoot();
    ASSERT_EQ(again->error(), "");
  }
  EXPECT_EQ(again->text("data"), first->text("data"));
  EXPECT_NE(again->text("screenshotId"), first->text("screenshotId"));
  EXPECT_EQ(
      send(R"({"id":4,"op":"scroll","screenshotId":")" + first->text("screenshotId").value_or("") +
           R"(","x":10,"y":10,"direction":"up","amount":1})")
          ->error(),
      "stale_screenshot");

  // A white child of another client inside the xterm's red window.
  std::optional<std::vector<WindowRecord>> list = platform_->windowList();
  ASSERT_TRUE(list);
  auto it = std::find_if(list->begin(), list->end(),
                         [&](const WindowRecord& r) { return r.ownerPid == xterm_; });
  ASSERT_NE(it, list->end());
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto client = static_cast<xcb_window_t>(*it->number);
  xcb_window_t child = xcb_generate_id(c);
  uint32_t white[] = {screen->white_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, child, client, 40, 40, 120, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, white);
  xcb_map_window(c, child);
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, child, screen->root, 60, 40), nullptr);
  ASSERT_TRUE(at);
  const size_t pixel =
      (static_cast<size_t>(at->dst_y * 0.75) * 1440 + static_cast<size_t>(at->dst_x * 0.75)) * 4;
  std::free(at);
  std::this_thread::sleep_for(200ms);
  auto covered = shoot();
  ASSERT_EQ(covered->error(), "");
  EXPECT_NE(covered->text("data"), again->text("data"));
  std::optional<Image> image = decodeScreenshot(*covered);
  ASSERT_TRUE(image);
  // Painted out: neither the foreign white nor the xterm's red.
  EXPECT_EQ(image->rgba[pixel] + image->rgba[pixel + 1] + image->rgba[pixel + 2], 0);

  xcb_destroy_window(c, child);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  // The capture that hears of the child's going paints the place out, and
  // so does every one for the moment a toolkit has to repaint what the
  // child left behind; past it, the picture is the window's own again.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(shoot()->error(), "");
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(shoot()->error(), "");
  auto after = shoot();
  ASSERT_EQ(after->error(), "");
  image = decodeScreenshot(*after);
  ASSERT_TRUE(image);

  EXPECT_GT(image->rgba[pixel], 200);  // red again
  EXPECT_LT(image->rgba[pixel + 1], 50);
}

TEST_F(HelperOnDesktop, ClicksLandAtTheMappedPoint) {
  std::string shot = frontProbe();
  ASSERT_FALSE(shot.empty());
  // Image pixel (300, 300) is screen point (400, 400).
  ASSERT_EQ(click(shot, 400, 400), "");
  EXPECT_FALSE(
      waitForLog(*probe_, {"\"press\"", "\"button\":1", "\"rootX\":400.00", "\"rootY\":400.00"})
          .empty());

  shot = frontProbe();
  ASSERT_EQ(click(shot, 420, 410, R"(,"count":2)"), "");
  EXPECT_FALSE(waitForLog(*probe_, {"\"double\"", "\"rootX\":420.00", "\"rootY\":410.00"}).empty());

  shot = frontProbe();
  ASSERT_EQ(click(shot, 440, 420, R"(,"button":"right")"), "");
  EXPECT_FALSE(waitForLog(*probe_, {"\"press\"", "\"button\":3", "\"rootX\":440.00"}).empty());
}

TEST_F(HelperOnDesktop, ScrollsInEachDirection) {
  for (const char* direction : {"up", "down", "left", "right"}) {
    std::string shot = frontProbe();
    auto r = send(R"({"id":6,"op":"scroll","screenshotId":")" + shot + R"(","x":)" + px(400) +
                  R"(,"y":)" + px(450) + R"(,"direction":")" + direction + R"(","amount":2})");
    ASSERT_EQ(r->error(), "") << direction;
    EXPECT_FALSE(waitForLog(*probe_, {"\"scroll\"", std::string("\"") + direction + "\""}).empty())
        << direction;
  }
}

TEST_F(HelperOnDesktop, AWindowOfAnotherApplicationOverThePointRefusesTheClick) {
  std::string shot = frontProbe();
  {
    CoveringWindow cover({350, 350, 100, 100});
    EXPECT_EQ(click(shot, 400, 400), "covered_window");
  }
  shot = frontProbe();
  CoveringWindow invisible({350, 350, 100, 100}, true);
  EXPECT_EQ(click(shot, 400, 400), "covered_window");
}

TEST_F(HelperOnDesktop, AMovedWindowRefusesTheClick) {
  std::string shot = frontProbe();
  // Ask for a 40-point move of the probe's window, as the user might drag it.
  std::optional<RunningApplication> app = platform_->applicationWithPid(probe_->pid);
  ASSERT_TRUE(app);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<std::vector<WindowRecord>> list = platform_->windowList();
  ASSERT_TRUE(list);
  auto it = std::find_if(list->begin(), list->end(),
                         [&](const WindowRecord& r) { return r.ownerPid == probe_->pid; });
  ASSERT_NE(it, list->end());
  auto client = static_cast<xcb_window_t>(*it->number);
  uint32_t moved[] = {kProbeX + 40, kProbeY};
  xcb_configure_window(c, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(click(shot, 400, 400), "window_changed");
  uint32_t back[] = {kProbeX, kProbeY};
  xcb_configure_window(c, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, back);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  std::this_thread::sleep_for(300ms);
}

TEST_F(HelperOnDesktop, TextTypedIntoTheEntryArrivesUnchangedAndThePasswordFieldIsRefused) {
  std::string shot = frontProbe();
  ASSERT_EQ(click(shot, 400, 130), "");  // the text entry
  std::this_thread::sleep_for(200ms);
  shot = frontProbe();
  auto r = send(R"({"id":7,"op":"type_text","screenshotId":")" + shot +
                R"(","text":"Çà et là: ñandú — 15€"})");
  ASSERT_EQ(r->error(), "");
  EXPECT_FALSE(waitForLog(*probe_, {"\"entry\"", "Çà et là: ñandú — 15€\""}).empty());

  // A press within a second of a foreign window's change over its pixel is
  // refused on purpose, and the window manager may just have redrawn the
  // frame it keeps around the probe: that second is waited out.
  shot = frontProbe();
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(click(shot, 400, 170), "");  // the password entry
  // Until the toolkit has moved its focus there: typing before would
  // rightly go to the text entry.
  for (int i = 0; i < 50 && !platform_->focusedElement().secure; ++i)
    std::this_thread::sleep_for(100ms);
  r = send(R"({"id":8,"op":"type_text","screenshotId":")" + frontProbe() + R"(","text":"secret"})");
  EXPECT_EQ(r->error(), "secure_field");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*probe_))
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(HelperOnDesktop, ActivateAppLaunchesAnInstalledApplicationThatIsNotRunning) {
  const char* id = "dev.desktophelper.Launched";
  ASSERT_TRUE(platform_->applicationsWithBundleId(id).empty());
  ASSERT_EQ(
      send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Launched"]})")->error(),
      "");
  auto r = send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Launched"})", 30s);
  EXPECT_EQ(r->error(), "");
  std::vector<RunningApplication> running = platform_->applicationsWithBundleId(id);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(platform_->frontmostPid(), running[0].pid);
  // Not a child of ours: the session does not stop it.
  kill(running[0].pid, SIGTERM);
  for (int i = 0; i < 100 && !platform_->applicationsWithBundleId(id).empty(); ++i)
    std::this_thread::sleep_for(50ms);

  EXPECT_EQ(send(R"({"id":3,"op":"activate_app","app":"dev.desktophelper.Missing"})")->error(),
            "app_not_approved");
}

}  // namespace
