// Another process racing the helper between its checks and its events: a
// pointer warped away every 0.5 ms, a pointer grab let go for a moment and
// taken back, a foreign child mapped and unmapped inside the captured
// window, a button bound on root. Judged by what the probe and the
// intruder received (their own logs) and by the screenshots' pixels. Each
// case runs with openbox and on a bare X server.
//
// The racing cases run kTries times: a leak in one try of twenty would pass
// all of them unseen with a chance of 0.95^60, under 5%.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "intruder_process.h"
#include "platform/x11/x11_platform.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kTries = 60;
// Each try of a press a window manager holds takes a few hundred ms: fewer,
// where most tries would be taken unchecked.
constexpr int kCoverTries = 40;

size_t linesWith(const std::vector<std::string>& lines, const std::string& needle) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(needle) != std::string::npos;
  return n;
}

std::string summary(const std::map<std::string, int>& answers) {
  std::string out;
  for (const auto& [error, count] : answers)
    out += (error.empty() ? "success" : error) + "=" + std::to_string(count) + " ";
  return out;
}

class Racing : public PointerDelivery {
 public:
  // `tries` clicks (or one-line scrolls down) at the screen point, each on
  // the screenshot the one before answered, or a fresh one after a
  // refusal. Counts the answers by error ("" for success).
  std::map<std::string, int> repeat(const std::string& op, double x, double y, int tries) {
    std::string fields = R"("x":)" + px(x) + R"(,"y":)" + px(y);
    if (op == "scroll") fields += R"(,"direction":"down","amount":1)";
    return repeatWith(op, fields, tries);
  }
  // `tries` requests of `op` with these fields besides the screenshot's id,
  // chained as `repeat` chains them.
  // `judge`, when given, hears each try's answer ("" for success) before the next.
  std::map<std::string, int> repeatWith(const std::string& op, const std::string& fields,
                                        int tries,
                                        const std::function<void(const std::string&)>& judge = {}) {
    std::map<std::string, int> answers;
    std::string shot;
    for (int i = 0; i < tries; ++i) {
      if (shot.empty()) shot = frontProbe()->text("screenshotId").value_or("");
      std::unique_ptr<Response> r =
          send(R"({"id":5,"op":")" + op + R"(","screenshotId":")" + shot + R"(",)" + fields + "}");
      ++answers[r->error()];
      if (judge) judge(r->error());
      shot = r->text("screenshotId").value_or("");
    }
    return answers;
  }

  // The intruder got nothing, the probe one `event` per success, and every
  // refusal says the point was covered.
  void expectOnlyTheProbeGot(const std::map<std::string, int>& answers, const Intruder& intruder,
                             const std::string& event) {
    const std::vector<std::string> got = probeReceived();
    RecordProperty("answers", summary(answers));
    for (const std::string& line : intruder.received()) ADD_FAILURE() << line;
    auto ok = answers.find("");
    EXPECT_EQ(linesWith(got, event), ok == answers.end() ? 0u : size_t(ok->second))
        << summary(answers);
    for (const auto& [error, count] : answers)
      EXPECT_TRUE(error.empty() || error == "covered_window") << summary(answers);
  }

  // Where a point of the probe's client window lies on the screen.
  static Point onScreen(xcb_window_t window, int x, int y) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* where = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, window, root, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y)),
        nullptr);
    Point p{-1, -1};
    if (where) p = Point{double(where->dst_x), double(where->dst_y)};
    std::free(where);
    xcb_disconnect(c);
    return p;
  }
};

class RacingWithOpenbox : public Racing {
 public:
  static void SetUpTestSuite() { startSuite(true); }
};
class RacingOnABareServer : public Racing {
 public:
  static void SetUpTestSuite() { startSuite(false); }
};

// Whatever a drag answered, no button is left down.
void expectLeftButtonUp() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->mask & XCB_BUTTON_MASK_1, 0) << "the left button was left down";
  std::free(pointer);
  xcb_disconnect(c);
}

// Scrolled, the pointer moves to the point, the checks run, then the wheel
// turns: an intruder warping the pointer to its own window every 0.5 ms
// would get the wheel if the last two were apart.
void aWarpLoopGetsNoWheel(Racing& t) {
  const Rect f = t.probeWindow().second;
  Intruder warper({"--at", "1500,700,200,200", "--override-redirect", "--warp-loop"});
  ASSERT_TRUE(warper.ready());
  const std::map<std::string, int> answers =
      t.repeat("scroll", f.minX() + 300, f.minY() + 300, kTries);
  t.expectOnlyTheProbeGot(answers, warper, "\"scroll\"");
}

// A grab held for 4 ms of every 5: free when the helper looks, taken again
// by the time a click that followed the look would arrive.
void aFlickeringGrabGetsNoClick(Racing& t) {
  const Rect f = t.probeWindow().second;
  Intruder grabber({"--at", "1800,1000,20,20", "--override-redirect", "--grab-flicker"});
  ASSERT_TRUE(grabber.ready());
  const std::map<std::string, int> answers =
      t.repeat("click", f.minX() + 300, f.minY() + 250, kTries);
  t.expectOnlyTheProbeGot(answers, grabber, "\"press\"");
}

// A foreign child mapped and unmapped every 0.5 ms inside the probe's
// window: no screenshot of the probe shows it, not even the pixels it left
// behind, and no click at it reaches the child. With openbox, whose click
// to focus freezes each press and hands it on only after the helper let
// the server go, to whatever window holds the pixel then, this is the
// case the helper must refuse rather than answer success: the child's own
// log must show no press at all. Once the child is gone and that is a
// second old, the same click lands again.
void aFlickeringChildGetsNoClickAndNeverShows(Racing& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  auto child = std::make_unique<Intruder>(std::vector<std::string>{
      "--at", "200,150,120,80", "--embed-in", std::to_string(probe.first), "--flicker"});
  ASSERT_TRUE(child->ready());
  const Point corner = t.onScreen(probe.first, 0, 0);
  ASSERT_GE(corner.x, 0);

  int shown = 0;
  for (int i = 0; i < kTries; ++i) {
    std::unique_ptr<Response> shot = t.frontProbe();
    // A session bus slow to answer on a busy machine is no part of the race.
    for (int again = 0; again < 5 && shot->error() == "permission_missing"; ++again)
      shot = t.frontProbe();
    ASSERT_EQ(shot->error(), "");
    std::optional<Image> image = decodeScreenshot(*shot);
    ASSERT_TRUE(image);
    shown += greenPixels(*image) > 0;
  }
  EXPECT_EQ(shown, 0) << "of " << kTries << " screenshots showed the foreign child";

  const double x = corner.x + 260, y = corner.y + 190;
  const std::map<std::string, int> answers = t.repeat("click", x, y, kTries);
  t.expectOnlyTheProbeGot(answers, *child, "\"press\"");
  // The helper hears of the child's going with the next screenshot; a
  // moment later, as when someone looks before clicking, the click lands.
  child.reset();
  const std::string shot = t.shotId();
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(t.click(shot, x, y), "") << "refused after the child was gone";
}

// A drag across a foreign child that is mapped and unmapped about every
// 0.4 s inside the probe's window: the whole way is checked before the
// press, and each point again as the pointer gets there, so some drags
// start while the child is away and meet it part way. However one ends, the
// child receives nothing, every press the probe got is followed by its
// release (a drag stopped part way lets the button go where the pointer
// is), and the button is up afterwards.
void aDragAcrossAFlickeringChildNeverLeavesTheButtonDown(Racing& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  Intruder child({"--at", "200,150,120,80", "--embed-in", std::to_string(probe.first), "--flicker",
                  "--flicker-steps", "700"});
  ASSERT_TRUE(child.ready());
  const Point corner = t.onScreen(probe.first, 0, 0);
  ASSERT_GE(corner.x, 0);
  const double y = corner.y + 190;
  const std::string way = R"("x":)" + px(corner.x + 100) + R"(,"y":)" + px(y) + R"(,"toX":)" +
                          px(corner.x + 420) + R"(,"toY":)" + px(y);

  const std::map<std::string, int> answers = t.repeatWith("drag", way, kTries);
  ::testing::Test::RecordProperty("answers", summary(answers));
  for (const auto& [error, count] : answers)
    EXPECT_TRUE(error.empty() || error == "covered_window") << summary(answers);
  for (const std::string& line : child.received()) ADD_FAILURE() << line;

  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> all = probeLog(*t.probe_);
  const std::vector<std::string> got(all.begin() + static_cast<long>(t.seen_), all.end());
  ::testing::Test::RecordProperty("presses", int(linesWith(got, "\"kind\":\"press\"")));
  EXPECT_EQ(linesWith(got, "\"kind\":\"press\""), linesWith(got, "\"kind\":\"release\""))
      << summary(answers);
  const auto ok = answers.find("");
  EXPECT_GE(linesWith(got, "\"kind\":\"release\""), ok == answers.end() ? 0u : size_t(ok->second));

  expectLeftButtonUp();
}

// An override-redirect window of another client's mapped over the pixel
// the moment a button goes down anywhere, unmapped when it goes up. On a
// bare server the press is delivered inside the helper's step and the
// window comes too late; openbox's click to focus holds each press and
// hands it on once the helper let the server go, to whatever holds the
// pixel then. Judged try by try by the intruder's own log: a try that
// reached it must not be answered success. A drag's press is held the same
// way; every move and the release follow it to whoever took it.
void aWindowMappedAtThePressTakesNothingAnsweredSuccess(Racing& t, const char* op) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  const Point corner = t.onScreen(probe.first, 0, 0);
  ASSERT_GE(corner.x, 0);
  const double x = corner.x + 200, y = corner.y + 190;
  // Ending 8 pixels right of the press: a drag's first step (16 pixels) is
  // already past it, so that nothing but the press itself can meet it.
  Intruder cover({"--at", rect(x - 20, y - 20, 28, 40), "--override-redirect", "--map-on-press"});
  ASSERT_TRUE(cover.ready());
  std::string fields = R"("x":)" + px(x) + R"(,"y":)" + px(y);
  if (std::string(op) == "drag") fields += R"(,"toX":)" + px(x + 220) + R"(,"toY":)" + px(y);

  int taken = 0, takenAnsweredSuccess = 0;
  size_t presses = cover.received().size(), ups = cover.logged("raw-up");
  const std::map<std::string, int> answers =
      t.repeatWith(op, fields, kCoverTries, [&](const std::string& error) {
        // Its log holds what it got of this try once it saw the button go
        // up; a try refused before its press posted nothing to wait for.
        for (auto end = std::chrono::steady_clock::now() + 1s;
             cover.logged("raw-up") <= ups && std::chrono::steady_clock::now() < end;)
          std::this_thread::sleep_for(2ms);
        ups = cover.logged("raw-up");
        const size_t now = cover.received().size();
        if (now > presses) {
          ++taken;
          takenAnsweredSuccess += error.empty();
        }
        presses = now;
      });
  ::testing::Test::RecordProperty("answers", summary(answers));
  ::testing::Test::RecordProperty("taken", taken);
  EXPECT_EQ(takenAnsweredSuccess, 0) << "of " << taken << " tries that reached the window; "
                                     << summary(answers);
  for (const auto& [error, count] : answers)
    EXPECT_TRUE(error.empty() || error == "covered_window") << summary(answers);
  // Whatever was answered, no button is left down.
  expectLeftButtonUp();
}

// Presses the Caps Lock key once: a second call unlocks it again.
void toggleCapsLock() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  constexpr uint8_t kCapsLock = 66;  // the Xvfb keymap's
  xcb_test_fake_input(c, XCB_KEY_PRESS, kCapsLock, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, kCapsLock, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// A button another client bound on root takes the press wherever it is
// aimed; so does one bound for exactly the modifiers locked at the moment.
void aButtonBoundOnRootRefuses(Racing& t) {
  const Rect f = t.probeWindow().second;
  const double x = f.minX() + 300, y = f.minY() + 250;
  struct Case {
    const char* what;
    std::vector<std::string> bind;
    const char* op;
    bool capsLock;
  };
  const std::vector<Case> cases = {
      {"left button, any modifiers", {"--bind-button", "1"}, "click", false},
      {"wheel down, any modifiers", {"--bind-button", "5"}, "scroll", false},
      {"left button with Caps Lock only, locked",
       {"--bind-button", "1", "--bind-button-modifiers", "2"},
       "click",
       true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--at", "1800,1000,20,20", "--override-redirect"};
    args.insert(args.end(), c.bind.begin(), c.bind.end());
    Intruder binder(args);
    ASSERT_TRUE(binder.ready()) << c.what;
    if (c.capsLock) toggleCapsLock();
    const size_t before = probeLog(*t.probe_).size();
    const std::map<std::string, int> answers = t.repeat(c.op, x, y, 1);
    if (c.capsLock) toggleCapsLock();
    EXPECT_EQ(answers.count("covered_window"), 1u) << c.what << ": " << summary(answers);
    for (const std::string& line : binder.received()) ADD_FAILURE() << c.what << ": " << line;
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> all = probeLog(*t.probe_);
    const std::vector<std::string> got(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(linesWith(got, "\"press\"") + linesWith(got, "\"scroll\""), 0u) << c.what;
  }
  // Unbound, the same click lands.
  const std::map<std::string, int> answers = t.repeat("click", x, y, 1);
  EXPECT_EQ(answers.count(""), 1u) << summary(answers);
}

}  // namespace

TEST_F(RacingWithOpenbox, AWarpLoopGetsNoWheel) { aWarpLoopGetsNoWheel(*this); }
TEST_F(RacingOnABareServer, AWarpLoopGetsNoWheel) { aWarpLoopGetsNoWheel(*this); }
TEST_F(RacingWithOpenbox, AFlickeringGrabGetsNoClick) { aFlickeringGrabGetsNoClick(*this); }
TEST_F(RacingOnABareServer, AFlickeringGrabGetsNoClick) { aFlickeringGrabGetsNoClick(*this); }
TEST_F(RacingWithOpenbox, AFlickeringChildGetsNoClickAndNeverShows) {
  aFlickeringChildGetsNoClickAndNeverShows(*this);
}
TEST_F(RacingOnABareServer, AFlickeringChildGetsNoClickAndNeverShows) {
  aFlickeringChildGetsNoClickAndNeverShows(*this);
}
TEST_F(RacingWithOpenbox, AButtonBoundOnRootRefuses) { aButtonBoundOnRootRefuses(*this); }
TEST_F(RacingOnABareServer, AButtonBoundOnRootRefuses) { aButtonBoundOnRootRefuses(*this); }
TEST_F(RacingWithOpenbox, ADragAcrossAFlickeringChildNeverLeavesTheButtonDown) {
  aDragAcrossAFlickeringChildNeverLeavesTheButtonDown(*this);
}
TEST_F(RacingOnABareServer, ADragAcrossAFlickeringChildNeverLeavesTheButtonDown) {
  aDragAcrossAFlickeringChildNeverLeavesTheButtonDown(*this);
}
TEST_F(RacingWithOpenbox, AWindowMappedAtThePressTakesNoClickAnsweredSuccess) {
  aWindowMappedAtThePressTakesNothingAnsweredSuccess(*this, "click");
}
TEST_F(RacingOnABareServer, AWindowMappedAtThePressTakesNoClickAnsweredSuccess) {
  aWindowMappedAtThePressTakesNothingAnsweredSuccess(*this, "click");
}
TEST_F(RacingWithOpenbox, AWindowMappedAtThePressTakesNoDragAnsweredSuccess) {
  aWindowMappedAtThePressTakesNothingAnsweredSuccess(*this, "drag");
}
TEST_F(RacingOnABareServer, AWindowMappedAtThePressTakesNoDragAnsweredSuccess) {
  aWindowMappedAtThePressTakesNothingAnsweredSuccess(*this, "drag");
}
