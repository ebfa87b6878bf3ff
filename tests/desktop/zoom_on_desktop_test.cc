// "zoom" through the built binary with openbox (and, for what a foreign
// child leaves behind, on a bare server too): the image shows the screen
// at its own resolution (judged by the edges of a solid-coloured xterm),
// and a click on a zoom lands where its pixels say (judged by the probe's
// own log). What a foreign child leaves behind in the probe's window never
// shows, in a screenshot or a zoom, until the probe draws there again
// (judged by the decoded pixels).

#include <xcb/xcb.h>

#include <signal.h>

#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "intruder_process.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

class ZoomWithOpenbox : public PointerDelivery {
 public:
  static void SetUpTestSuite() { startSuite(true); }

  std::unique_ptr<Response> zoom(const std::string& shot, int x, int y, int w, int h) {
    return send(R"({"id":9,"op":"zoom","screenshotId":")" + shot + R"(","x":)" +
                std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"width":)" +
                std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}");
  }
};
class LeftoversOnABareServer : public ZoomWithOpenbox {
 public:
  static void SetUpTestSuite() { startSuite(false); }
};

std::array<int, 3> colourAt(const Image& image, int64_t x, int64_t y) {
  const size_t i = static_cast<size_t>((y * image.width + x) * 4);
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

bool isRed(std::array<int, 3> c) { return c[0] > 200 && c[1] < 50 && c[2] < 50; }
bool isBlack(std::array<int, 3> c) { return c[0] + c[1] + c[2] == 0; }

// Black pixels of the image inside the screen rectangle, the image being
// the whole screen at three quarters.
int64_t blackIn(const Image& image, const Rect& screen) {
  int64_t black = 0;
  for (int64_t y = int64_t(screen.minY() * 0.75); y < int64_t(screen.maxY() * 0.75); ++y)
    for (int64_t x = int64_t(screen.minX() * 0.75); x < int64_t(screen.maxX() * 0.75); ++x)
      black += x < image.width && y < image.height && isBlack(colourAt(image, x, y));
  return black;
}

// Where the window's origin lies on the screen.
Point onScreen(xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* where =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
  Point p{-1, -1};
  if (where) p = Point{double(where->dst_x), double(where->dst_y)};
  std::free(where);
  xcb_disconnect(c);
  return p;
}

// The test's own requests to the server, as another client would make them.
void configureWindow(xcb_window_t window, uint16_t mask, std::vector<uint32_t> values) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (mask)
    xcb_configure_window(c, window, mask, values.data());
  else
    xcb_unmap_window(c, window);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

}  // namespace

// A red xterm's lower-left corner, zoomed: its edges fall on the very
// pixels the window list gives for them, one image pixel per screen pixel.
TEST_F(ZoomWithOpenbox, TheImageShowsTheRegionAtTheScreensOwnResolution) {
  DesktopSession* s = DesktopSession::get();
  const pid_t xterm = s->start({"xterm", "-bg", "red", "-geometry", "40x10+1000+500"});
  std::optional<Rect> frame;
  for (int i = 0; i < 100 && !frame; ++i) {
    std::this_thread::sleep_for(50ms);
    if (auto list = platform_->windowList())
      for (const WindowRecord& r : *list)
        if (r.ownerPid == xterm && r.bounds && r.bounds->w() > 50) frame = r.bounds;
  }
  ASSERT_TRUE(frame) << "xterm did not start";
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":["debian-xterm"]})")->error(), "");
  std::unique_ptr<Response> shot = send(R"({"id":2,"op":"activate_app","app":"debian-xterm"})");
  ASSERT_EQ(shot->error(), "");
  // A region on whole screenshot pixels (screen points a multiple of 4):
  // 40 screen pixels left of the xterm to 60 inside, 40 above its bottom
  // edge to 20 below it.
  const int left = (int(frame->minX()) - 40) / 4 * 4, top = (int(frame->maxY()) - 40) / 4 * 4;
  std::unique_ptr<Response> z =
      zoom(shot->text("screenshotId").value_or(""), left * 3 / 4, top * 3 / 4, 75, 45);
  ASSERT_EQ(z->error(), "");
  EXPECT_EQ(z->integer("width"), 100);
  EXPECT_EQ(z->integer("height"), 60);
  std::optional<Image> image = decodeScreenshot(*z);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 100);
  ASSERT_EQ(image->height, 60);
  const int64_t edgeX = int64_t(frame->minX()) - left, edgeY = int64_t(frame->maxY()) - top;
  const int64_t midY = edgeY - 10, midX = edgeX + 30;
  // Left of and below the window: black (the window manager's frame is
  // another client's). The window's own X border, in its foreground colour,
  // lies inside the listed bounds.
  EXPECT_TRUE(isBlack(colourAt(*image, edgeX - 1, midY))) << edgeX;
  EXPECT_TRUE(isBlack(colourAt(*image, midX, edgeY))) << edgeY;
  int64_t firstRed = 0, lastRed = image->height - 1;
  while (firstRed < image->width && !isRed(colourAt(*image, firstRed, midY))) ++firstRed;
  while (lastRed >= 0 && !isRed(colourAt(*image, midX, lastRed))) --lastRed;
  const int64_t border = firstRed - edgeX;
  EXPECT_GE(border, 0);
  EXPECT_LE(border, 2);
  // At the bottom xterm leaves a few rows below its last line of text
  // undrawn in red; a scaled image would put the edge 10 rows higher.
  EXPECT_GE(edgeY - 1 - lastRed, 0);
  EXPECT_LE(edgeY - 1 - lastRed, 6);
  // The edges fall where the screen has them (a scaled image would put
  // them at three quarters of the offsets), and the row is red from there on.
  int red = 0;
  for (int64_t x = 0; x < image->width; ++x) red += isRed(colourAt(*image, x, midY));
  EXPECT_EQ(red, image->width - firstRed);
  // Another process's pixels never show: the probe is black here too.
  s->stop(xterm);
}

// Pixels of a zoom name points of its region only: a click at (37, 23)
// lands 37 and 23 screen pixels from the region's corner, and a point of
// the zoom outside the probe is refused with nothing received.
TEST_F(ZoomWithOpenbox, AClickOnAZoomLandsWhereItsPixelsSay) {
  const Rect f = probeWindow().second;
  ASSERT_GT(f.w(), 0);
  const int left = (int(f.minX()) + 100) / 4 * 4, top = (int(f.minY()) + 80) / 4 * 4;
  std::unique_ptr<Response> z = zoom(shotId(), left * 3 / 4, top * 3 / 4, 150, 90);
  ASSERT_EQ(z->error(), "");
  EXPECT_EQ(z->integer("width"), 200);
  EXPECT_EQ(z->integer("height"), 120);
  const std::string id = z->text("screenshotId").value_or("");
  ASSERT_EQ(send(R"({"id":5,"op":"click","screenshotId":")" + id + R"(","x":37,"y":23})")->error(),
            "");
  EXPECT_FALSE(waitForLog(*probe_, {"\"press\"", "\"button\":1",
                                    "\"rootX\":" + std::to_string(left + 37) + ".00",
                                    "\"rootY\":" + std::to_string(top + 23) + ".00"})
                   .empty());

  // A zoom straddling the probe's left edge: its pixel 5 columns in lies
  // left of the probe, on the black desktop.
  seen_ = probeLog(*probe_).size();
  const int outside = (int(f.minX()) - 20) / 4 * 4;
  z = zoom(shotId(), outside * 3 / 4, top * 3 / 4, 60, 60);
  ASSERT_EQ(z->error(), "");
  EXPECT_EQ(send(R"({"id":6,"op":"click","screenshotId":")" + z->text("screenshotId").value_or("") +
                 R"(","x":5,"y":30})")
                ->error(),
            "covered_window");
  EXPECT_TRUE(probeReceived().empty());
}

// A foreign child inside the probe's window moves, then goes, while the
// probe does not repaint (stopped, as a busy application is): the window's
// contents keep the child's green pixels where it was. Neither a screenshot
// nor a zoom shows them at any moment up to 3 s after each change, however
// often the helper looks. Once the probe runs again and repaints, its own
// pixels show there again.
void whatAForeignChildLeftShowsOnlyOnceTheApplicationDrewOverIt(ZoomWithOpenbox& t) {
  auto send = [&t](const std::string& line) { return t.send(line); };
  const std::pair<xcb_window_t, Rect> probe = t.probeWindow();
  ASSERT_NE(probe.first, 0u);
  const Point corner = onScreen(probe.first);
  const Rect left{corner.x + 200, corner.y + 150, 120, 80};
  // What the probe itself shows there.
  std::optional<Image> before = decodeScreenshot(*t.frontProbe());
  ASSERT_TRUE(before);
  const int64_t ownBlack = blackIn(*before, left);
  Intruder child({"--at", "200,150,120,80", "--embed-in", std::to_string(probe.first)});
  ASSERT_TRUE(child.ready());
  std::unique_ptr<Response> first = t.frontProbe();
  ASSERT_EQ(first->error(), "");
  std::optional<Image> image = decodeScreenshot(*first);
  ASSERT_TRUE(image);
  ASSERT_EQ(greenPixels(*image), 0u) << "the child shows where it is";
  xcb_window_t childWindow = 0;
  {
    // The child is the probe window's child of another client's.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe.first), nullptr);
    ASSERT_NE(tree, nullptr);
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
      if (g && g->width == 120 && g->height == 80) childWindow = kids[i];
      std::free(g);
    }
    std::free(tree);
    xcb_disconnect(c);
  }
  ASSERT_NE(childWindow, 0u);

  ASSERT_EQ(kill(t.probe_->pid, SIGSTOP), 0);
  // Each checkpoint a screenshot, and at 2.2 s a zoom over where the child was.
  auto neverShows = [&](const char* after) {
    const auto start = std::chrono::steady_clock::now();
    for (double at : {0.2, 0.6, 1.2, 2.2, 3.0}) {
      std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
      std::unique_ptr<Response> shot =
          send(R"({"id":3,"op":"screenshot","app":"dev.desktophelper.Probe"})");
      ASSERT_EQ(shot->error(), "") << after << " at " << at << " s";
      std::optional<Image> seen = decodeScreenshot(*shot);
      // An unchanged screen may be answered without pixels: the last ones stand.
      if (seen && seen->width > 0) image = seen;
      EXPECT_EQ(greenPixels(*image), 0u) << after << ", at " << at << " s";
      if (at != 2.2) continue;
      const int x = int(left.minX() - 20) / 4 * 4, y = int(left.minY() - 20) / 4 * 4;
      std::unique_ptr<Response> z =
          t.zoom(shot->text("screenshotId").value_or(""), x * 3 / 4, y * 3 / 4, 150, 90);
      ASSERT_EQ(z->error(), "") << after;
      std::optional<Image> zoomed = decodeScreenshot(*z);
      ASSERT_TRUE(zoomed);
      EXPECT_EQ(greenPixels(*zoomed), 0u) << after << ", in a zoom";
    }
  };
  configureWindow(childWindow, XCB_CONFIG_WINDOW_X, {350});
  neverShows("moved");
  configureWindow(childWindow, 0, {});
  neverShows("unmapped");

  // Running again, the probe repaints what it was told is exposed: its own
  // pixels show where the child was.
  ASSERT_EQ(kill(t.probe_->pid, SIGCONT), 0);
  int64_t black = -1;
  for (auto end = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < end;) {
    std::optional<Image> seen =
        decodeScreenshot(*send(R"({"id":3,"op":"screenshot","app":"dev.desktophelper.Probe"})"));
    if (seen && seen->width > 0) image = seen;
    black = blackIn(*image, left);
    if (black <= ownBlack) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(black, ownBlack) << "the probe's own pixels stayed painted out where the child was";
}

TEST_F(ZoomWithOpenbox, WhatAForeignChildLeftShowsOnlyOnceTheApplicationDrewOverIt) {
  whatAForeignChildLeftShowsOnlyOnceTheApplicationDrewOverIt(*this);
}
TEST_F(LeftoversOnABareServer, WhatAForeignChildLeftShowsOnlyOnceTheApplicationDrewOverIt) {
  whatAForeignChildLeftShowsOnlyOnceTheApplicationDrewOverIt(*this);
}
