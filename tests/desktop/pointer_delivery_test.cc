// Where the helper's clicks and wheel events really arrive, judged by the
// logs of the applications themselves: the probe that was captured, and an
// intruder of ours that covers it in the ways a desktop allows (opacity 0,
// desktop type, an embedded child, an input-shape hole, a pointer grab of
// either kind, a button bound through XInput 2, a neighbour half a pixel
// away). Each case runs with openbox and on a bare X server.

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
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

class WithOpenbox : public PointerDelivery {
 public:
  static void SetUpTestSuite() { startSuite(true); }
};
class OnABareServer : public PointerDelivery {
 public:
  static void SetUpTestSuite() { startSuite(false); }
};

// Opacity is a compositor's hint and window types are names: neither hides
// a window from the pointer.
void invisibleCoversTakeNoClick(PointerDelivery& t, bool windowManager) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  const Rect& f = probe.second;
  const double x = f.minX() + 300, y = f.minY() + 250;
  std::vector<std::pair<const char*, std::vector<std::string>>> covers = {
      {"opacity 0", {"--override-redirect", "--opacity0"}},
      {"desktop type", {"--override-redirect", "--desktop-type"}},
  };
  // A window manager keeps its desktop-type clients below the others; on a
  // bare server an ordinary one simply lies on top.
  if (!windowManager) covers.push_back({"desktop type, ordinary", {"--desktop-type"}});
  for (const auto& [what, flags] : covers) {
    const std::string shot = t.shotId();
    ASSERT_FALSE(shot.empty());
    std::vector<std::string> args{"--at", rect(x - 50, y - 50, 100, 100)};
    args.insert(args.end(), flags.begin(), flags.end());
    Intruder cover(args);
    ASSERT_TRUE(cover.ready()) << what;
    t.expectRefusedEverywhere(t.click(shot, x, y), cover, what);
  }
}

// The wallpaper layer below every window is no cover.
void aBackgroundDesktopWindowDoesNotBlock(PointerDelivery& t) {
  Intruder wallpaper({"--at", "0,0,1920,1080", "--override-redirect", "--desktop-type", "--below"});
  ASSERT_TRUE(wallpaper.ready());
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  const double x = probe.second.minX() + 300, y = probe.second.minY() + 250;
  ASSERT_EQ(t.click(t.shotId(), x, y), "");
  EXPECT_EQ(t.probeReceived().size(), 1u);
  EXPECT_TRUE(wallpaper.received().empty());
}

void aPointerGrabRefusesClickAndWheel(PointerDelivery& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  const double x = probe.second.minX() + 300, y = probe.second.minY() + 250;
  std::string shot = t.shotId();
  ASSERT_FALSE(shot.empty());
  {
    Intruder grabber({"--at", "1800,1000,20,20", "--override-redirect", "--grab"});
    ASSERT_TRUE(grabber.ready());
    t.expectRefusedEverywhere(t.click(shot, x, y), grabber, "click");
    shot = t.shotId();
    t.expectRefusedEverywhere(t.scroll(shot, x, y), grabber, "scroll");
  }
  // Once the grab ends, the same click lands.
  ASSERT_EQ(t.click(t.shotId(), x, y), "");
  EXPECT_EQ(t.probeReceived().size(), 1u);
}

// The pointer put on the pixel by hand, as a user or an earlier "move"
// leaves it: a grab that takes the device our moves enter by then leaves
// the pointer where the checks want it.
void warpTo(double x, double y) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(x),
                   static_cast<int16_t>(y));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// XInput 2 grabs, which core grab trials never meet: an active grab of the
// device our input enters by (it leaves the master for the grabber) or of
// the master, and a button bound on root for all masters or for that
// device alone. Each would take the press: refused as a core grab is, and
// nobody got anything. A grab or a binding of a device that carries none
// of our events (Xvfb's own mouse) and a binding of another button refuse
// nothing.
void xinput2GrabsRefuseWhatTheyWouldTake(PointerDelivery& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  const double x = probe.second.minX() + 300, y = probe.second.minY() + 250;
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* op;
    std::string extra;  // fields besides the point and the screenshot's id
    bool refused;
  };
  const std::string right = R"(,"button":"right")";
  const std::string down = R"(,"direction":"down","amount":1)";
  const std::string up = R"(,"direction":"up","amount":1)";
  const std::string xtest = "Virtual core XTEST pointer";
  const std::vector<Case> cases = {
      {"the XTEST pointer held, click", {"--xi2-grab", xtest}, "click", "", true},
      {"the XTEST pointer held, wheel", {"--xi2-grab", xtest}, "scroll", down, true},
      {"the master pointer held", {"--xi2-grab", "Virtual core pointer"}, "click", "", true},
      {"left button bound", {"--xi2-bind-button", "1"}, "click", "", true},
      {"right button bound", {"--xi2-bind-button", "3"}, "click", right, true},
      {"wheel up bound", {"--xi2-bind-button", "4"}, "scroll", up, true},
      {"wheel down bound", {"--xi2-bind-button", "5"}, "scroll", down, true},
      {"left button bound for the XTEST pointer alone",
       {"--xi2-bind-button", "1", "--xi2-bind-device", xtest}, "click", "", true},
      {"Xvfb's own mouse held", {"--xi2-grab", "Xvfb mouse"}, "click", "", false},
      {"right button bound, left click", {"--xi2-bind-button", "3"}, "click", "", false},
      {"left button bound for Xvfb's own mouse alone",
       {"--xi2-bind-button", "1", "--xi2-bind-device", "Xvfb mouse"}, "click", "", false},
  };
  for (const Case& c : cases) {
    warpTo(x, y);
    std::vector<std::string> options{"--at", "1800,1000,20,20", "--override-redirect"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Intruder intruder(options);
    ASSERT_TRUE(intruder.ready()) << c.what;
    t.seen_ = probeLog(*t.probe_).size();
    const std::string shot = t.shotId();
    const std::string error = t.send(R"({"id":7,"op":")" + std::string(c.op) +
                                     R"(","screenshotId":")" + shot + R"(","x":)" + px(x) +
                                     R"(,"y":)" + px(y) + c.extra + "}")
                                  ->error();
    if (c.refused) {
      t.expectRefusedEverywhere(error, intruder, c.what);
    } else {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(t.probeReceived().size(), 1u) << c.what;
      for (const std::string& line : intruder.received()) ADD_FAILURE() << c.what << ": " << line;
    }
  }
}

// A window of another process reparented into the probe (as an XEmbed plug
// is) takes the clicks on it and must not show in the probe's screenshot.
void anEmbeddedForeignChildIsRefusedAndNotDrawn(PointerDelivery& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  Intruder plug({"--at", "200,150,120,80", "--embed-in", std::to_string(probe.first)});
  ASSERT_TRUE(plug.ready());
  std::unique_ptr<Response> shot = t.frontProbe();
  ASSERT_EQ(shot->error(), "");
  std::optional<Image> image = decodeScreenshot(*shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(greenPixels(*image), 0u) << "the embedded window was drawn into the probe's screenshot";

  // The plug lies at (200, 150) inside the probe's client window.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto* where = xcb_translate_coordinates_reply(
      c,
      xcb_translate_coordinates(c, probe.first,
                                xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0),
      nullptr);
  ASSERT_TRUE(where);
  const double x = where->dst_x + 260, y = where->dst_y + 190;
  std::free(where);
  xcb_disconnect(c);
  const std::string id = shot->text("screenshotId").value_or("");
  t.expectRefusedEverywhere(t.click(id, x, y), plug, "embedded child");
  // Beside the plug, the probe itself still takes the click.
  ASSERT_EQ(t.click(t.shotId(), x + 150, y), "");
  EXPECT_EQ(t.probeReceived().size(), 1u);
  EXPECT_TRUE(plug.received().empty());
}

// A point in the last half pixel of the probe's window: rounding would post
// it to the neighbouring window of the intruder.
void theLastHalfPixelLandsInTheCheckedWindow(PointerDelivery& t) {
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  const Rect& f = probe.second;
  Intruder neighbour({"--at", rect(f.maxX(), f.minY(), 100, f.h()), "--override-redirect"});
  ASSERT_TRUE(neighbour.ready());
  // The probe's right edge without a window manager; the frame's otherwise.
  const double x = f.maxX() - 0.4, y = f.minY() + 250;
  EXPECT_EQ(t.click(t.shotId(), x, y), "");
  EXPECT_EQ(t.scroll(t.shotId(), x, y), "");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : neighbour.received()) ADD_FAILURE() << line;
}

}  // namespace

TEST_F(WithOpenbox, InvisibleCoversTakeNoClick) { invisibleCoversTakeNoClick(*this, true); }
TEST_F(OnABareServer, InvisibleCoversTakeNoClick) { invisibleCoversTakeNoClick(*this, false); }
TEST_F(WithOpenbox, ABackgroundDesktopWindowDoesNotBlock) {
  aBackgroundDesktopWindowDoesNotBlock(*this);
}
TEST_F(OnABareServer, ABackgroundDesktopWindowDoesNotBlock) {
  aBackgroundDesktopWindowDoesNotBlock(*this);
}
TEST_F(WithOpenbox, APointerGrabRefusesClickAndWheel) { aPointerGrabRefusesClickAndWheel(*this); }
TEST_F(OnABareServer, APointerGrabRefusesClickAndWheel) { aPointerGrabRefusesClickAndWheel(*this); }
TEST_F(WithOpenbox, XInput2GrabsRefuseWhatTheyWouldTake) {
  xinput2GrabsRefuseWhatTheyWouldTake(*this);
}
TEST_F(OnABareServer, XInput2GrabsRefuseWhatTheyWouldTake) {
  xinput2GrabsRefuseWhatTheyWouldTake(*this);
}
TEST_F(WithOpenbox, AnEmbeddedForeignChildIsRefusedAndNotDrawn) {
  anEmbeddedForeignChildIsRefusedAndNotDrawn(*this);
}
TEST_F(OnABareServer, AnEmbeddedForeignChildIsRefusedAndNotDrawn) {
  anEmbeddedForeignChildIsRefusedAndNotDrawn(*this);
}
TEST_F(WithOpenbox, TheLastHalfPixelLandsInTheCheckedWindow) {
  theLastHalfPixelLandsInTheCheckedWindow(*this);
}
// A window manager that watches presses (click to focus) holds the pointer
// for a moment after each one; the second click of a double click, checked
// right after the first, must wait for that and land, every time.
TEST_F(WithOpenbox, DoubleClicksInARowAllLand) {
  const Rect f = probeWindow().second;
  std::string shot = shotId();
  constexpr int kDoubleClicks = 15;
  for (int i = 0; i < kDoubleClicks; ++i) {
    std::unique_ptr<Response> r =
        send(R"({"id":7,"op":"click","count":2,"screenshotId":")" + shot + R"(","x":)" +
             px(f.minX() + 300) + R"(,"y":)" + px(f.minY() + 200) + "}");
    ASSERT_EQ(r->error(), "") << "double click " << i;
    shot = r->text("screenshotId").value_or("");
  }
  EXPECT_EQ(probeReceived().size(), 2u * kDoubleClicks);
}

TEST_F(OnABareServer, TheLastHalfPixelLandsInTheCheckedWindow) {
  theLastHalfPixelLandsInTheCheckedWindow(*this);
  // Without a frame, the probe's own last pixel column takes the click. (Its
  // toolkit drops the wheel there, as no widget scrolls in a border; the
  // neighbour's empty log shows it did not go there.)
  std::vector<std::string> got = probeReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("\"rootX\":699.00"), std::string::npos) << got[0];
}

// Without a window manager the server alone routes input, and an input
// shape with a hole passes a click there to the window beneath.
TEST_F(OnABareServer, AnInputShapeHoleRefusesTheClick) {
  const std::pair<xcb_window_t, Rect> probe = probeWindow();
  ASSERT_NE(probe.first, 0u);
  const Rect& f = probe.second;
  const std::string shot = shotId();
  ASSERT_FALSE(shot.empty());
  Intruder beneath(
      {"--at", rect(f.minX(), f.minY(), f.w(), f.h()), "--override-redirect", "--below"});
  ASSERT_TRUE(beneath.ready());
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // Input everywhere but a 100x100 hole at (250, 200) of the window.
  const int w = static_cast<int>(f.w()), h = static_cast<int>(f.h());
  xcb_rectangle_t around[] = {{0, 0, static_cast<uint16_t>(w), 200},
                              {0, 300, static_cast<uint16_t>(w), static_cast<uint16_t>(h - 300)},
                              {0, 200, 250, 100},
                              {350, 200, static_cast<uint16_t>(w - 350), 100}};
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       probe.first, 0, 0, 4, around);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  expectRefusedEverywhere(click(shot, f.minX() + 300, f.minY() + 250), beneath, "hole");
  // Outside the hole the probe still takes it.
  ASSERT_EQ(click(shotId(), f.minX() + 100, f.minY() + 250), "");
  EXPECT_EQ(probeReceived().size(), 1u);
  xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, probe.first, 0, 0, XCB_NONE);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}
