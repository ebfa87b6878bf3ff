// sway's layout tree read into windows: order front to back, geometry, and
// what a screenshot may show.

#include "platform/sway/sway_tree.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string rect(int x, int y, int w, int h) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

// A view as sway describes one; `extra` (",name:value...") adds fields or
// overrides them (the first of two equal keys counts).
std::string view(int id, int pid, const std::string& r, const std::string& inner,
                 const std::string& deco, const std::string& extra = "") {
  return "{" + (extra.empty() ? "" : extra.substr(1) + ",") + "\"id\":" + std::to_string(id) + ",\"type\":\"con\",\"pid\":" + std::to_string(pid) +
         ",\"shell\":\"xdg_shell\",\"app_id\":\"app" + std::to_string(id) +
         "\",\"visible\":true,\"focused\":false,\"fullscreen_mode\":0,\"rect\":" + r +
         ",\"window_rect\":" + inner + ",\"deco_rect\":" + deco + extra +
         ",\"nodes\":[],\"floating_nodes\":[]}";
}

std::string workspace(const std::string& name, const std::string& r, const std::string& tiled,
                      const std::string& floating) {
  return "{\"id\":90,\"type\":\"workspace\",\"name\":\"" + name + "\",\"rect\":" + r +
         ",\"nodes\":[" + tiled + "],\"floating_nodes\":[" + floating + "]}";
}

std::string tree(const std::string& workspaces, const std::string& scratch = "") {
  return "{\"id\":1,\"type\":\"root\",\"rect\":" + rect(0, 0, 1920, 1080) +
         ",\"nodes\":[{\"id\":2,\"type\":\"output\",\"name\":\"__i3\",\"rect\":" +
         rect(0, 0, 1920, 1080) + ",\"nodes\":[" +
         workspace("__i3_scratch", rect(0, 0, 1920, 1080), "", scratch) +
         "]},{\"id\":3,\"type\":\"output\",\"name\":\"HEADLESS-1\",\"current_workspace\":\"1\","
         "\"rect\":" +
         rect(0, 0, 1920, 1080) + ",\"nodes\":[" + workspaces + "]}]}";
}

const std::string kNoDeco = rect(0, 0, 0, 0);

// Workspace 1 (a panel takes the top 30 pixels): two tiled windows side by
// side with title bars, two floating ones (20 raised last), and workspace 2
// behind it with one window; one window in the scratchpad.
std::string desktop(const std::string& tiledExtra = "") {
  std::string ws1 = workspace(
      "1", rect(0, 30, 1920, 1050),
      view(10, 100, rect(0, 55, 960, 1025), rect(2, 0, 956, 1023), rect(0, 0, 960, 25)) + "," +
          view(11, 101, rect(960, 55, 960, 1025), rect(2, 0, 956, 1023), rect(960, 0, 960, 25),
               tiledExtra),
      view(19, 119, rect(100, 100, 400, 300), rect(0, 0, 400, 300), kNoDeco) + "," +
          view(20, 120, rect(300, 200, 400, 300), rect(0, 0, 400, 300), kNoDeco));
  std::string ws2 = workspace(
      "2", rect(0, 30, 1920, 1050),
      view(30, 130, rect(0, 30, 1920, 1050), rect(0, 0, 1920, 1050), kNoDeco), "");
  return tree(ws1 + "," + ws2,
              view(40, 140, rect(0, 0, 10, 10), rect(0, 0, 10, 10), kNoDeco,
                   ",\"visible\":false"));
}

std::vector<int64_t> ids(const SwayTree& t) {
  std::vector<int64_t> out;
  for (const SwayWindow& w : t.windows) out.push_back(w.id);
  return out;
}

TEST(SwayTree, FloatingTopmostFirstThenTiledThenHidden) {
  std::optional<SwayTree> t = parseSwayTree(desktop());
  ASSERT_TRUE(t);
  // Hidden ones in the tree's order: the scratchpad comes first there.
  EXPECT_EQ(ids(*t), (std::vector<int64_t>{20, 19, 10, 11, 40, 30}));
  for (const SwayWindow& w : t->windows) EXPECT_EQ(w.visible, w.id < 30) << w.id;
}

TEST(SwayTree, AFullscreenWindowComesBeforeFloatingOnes) {
  std::optional<SwayTree> t = parseSwayTree(desktop(",\"fullscreen_mode\":1"));
  ASSERT_TRUE(t);
  EXPECT_EQ(ids(*t), (std::vector<int64_t>{11, 20, 19, 10, 40, 30}));
}

TEST(SwayTree, ContentLiesInsideTheFrameWithTheTitleBar) {
  std::optional<SwayTree> t = parseSwayTree(desktop());
  ASSERT_TRUE(t);
  const SwayWindow& right = t->windows[3];
  ASSERT_EQ(right.id, 11);
  EXPECT_EQ(right.pid, 101);
  EXPECT_EQ(right.appId, "app11");
  // The title bar is given relative to the workspace (which starts at y 30).
  EXPECT_EQ(right.frame, (Rect{960, 30, 960, 1050}));
  EXPECT_EQ(right.content, (Rect{962, 55, 956, 1023}));
  EXPECT_EQ(right.usable, (Rect{0, 30, 1920, 1050}));
  ASSERT_EQ(t->shownWorkspaces.size(), 1u);
  EXPECT_EQ(t->shownWorkspaces[0].workspace, "1");
}

TEST(SwayTree, PointsFindTheTopmostFrame) {
  std::optional<SwayTree> t = parseSwayTree(desktop());
  ASSERT_TRUE(t);
  struct Case {
    Point p;
    int64_t id;  // 0: none
  } cases[] = {
      {{350, 250}, 20},   // both floating windows: the one raised last
      {{150, 150}, 19},   // only the lower floating window
      {{50, 40}, 10},     // a title bar belongs to its window's frame
      {{1000, 600}, 11},  // tiled
      {{50, 10}, 0},      // the panel's zone: no window
  };
  for (const Case& c : cases) {
    const SwayWindow* w = windowAt(*t, c.p);
    EXPECT_EQ(w ? w->id : 0, c.id) << c.p.x << "," << c.p.y;
  }
}

TEST(SwayTree, XwaylandWindowsGoByTheirClass) {
  std::string x = view(10, 100, rect(0, 30, 800, 600), rect(0, 0, 800, 600), kNoDeco,
                       ",\"shell\":\"xwayland\",\"app_id\":null,\"window\":4194307,"
                       "\"window_properties\":{\"class\":\"XTerm\",\"instance\":\"xterm\"}");
  std::optional<SwayTree> t = parseSwayTree(tree(workspace("1", rect(0, 0, 1920, 1080), x, "")));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->windows.size(), 1u);
  EXPECT_TRUE(t->windows[0].xwayland);
  EXPECT_EQ(t->windows[0].appId, "");
  EXPECT_EQ(t->windows[0].x11Class, "XTerm");
  EXPECT_EQ(t->windows[0].x11Instance, "xterm");
  EXPECT_EQ(t->windows[0].x11Window, 4194307u);
}

TEST(SwayTree, TextThatIsNoTreeIsRefused) {
  for (const char* text : {"", "[]", "{\"type\":\"output\"}", "{\"type\":\"root\",\"nodes\":[{\"nodes\":[{}]}]}", "{"})
    EXPECT_FALSE(parseSwayTree(text)) << text;
}

TEST(SwayTree, ScreenshotsShowOnlyUncoveredContent) {
  std::optional<SwayTree> t = parseSwayTree(desktop());
  ASSERT_TRUE(t);
  const Rect display{0, 0, 1920, 1080};
  // The top floating window is whole.
  EXPECT_EQ(uncoveredContent(*t, 120, display), (std::vector<Rect>{{300, 200, 400, 300}}));
  // The lower one loses the part under it.
  std::vector<Rect> lower = uncoveredContent(*t, 119, display);
  double area = 0;
  for (const Rect& r : lower) {
    area += r.w() * r.h();
    EXPECT_FALSE(r.intersects(Rect{300, 200, 400, 300}));
  }
  EXPECT_EQ(area, 400 * 300 - 200 * 200);
  // A window on a workspace not shown shows nothing, nor does a stranger.
  EXPECT_TRUE(uncoveredContent(*t, 130, display).empty());
  EXPECT_TRUE(uncoveredContent(*t, 999, display).empty());
  // Clipped to the display asked for.
  EXPECT_EQ(uncoveredContent(*t, 120, Rect{0, 0, 500, 300}),
            (std::vector<Rect>{{300, 200, 200, 100}}));
}

TEST(SwayTree, SubtractLeavesUpToFourPieces) {
  struct Case {
    Rect a, b;
    size_t pieces;
    double area;
  } cases[] = {
      {{0, 0, 10, 10}, {20, 20, 5, 5}, 1, 100},  // apart: unchanged
      {{0, 0, 10, 10}, {-5, -5, 30, 30}, 0, 0},  // covered whole
      {{0, 0, 10, 10}, {3, 3, 4, 4}, 4, 84},     // a hole in the middle
      {{0, 0, 10, 10}, {5, -1, 10, 12}, 1, 50},  // the right half
  };
  for (const Case& c : cases) {
    std::vector<Rect> parts = subtract(c.a, c.b);
    double area = 0;
    for (const Rect& r : parts) area += r.w() * r.h();
    EXPECT_EQ(parts.size(), c.pieces);
    EXPECT_EQ(area, c.area);
  }
}

TEST(SwayOutputs, ReadsIdsNamesAndPlaces) {
  std::optional<std::vector<SwayOutput>> outputs = parseSwayOutputs(
      "[{\"id\":3,\"name\":\"HEADLESS-1\",\"active\":true,\"rect\":" + rect(0, 0, 1920, 1080) +
      "},{\"id\":7,\"name\":\"HDMI-A-1\",\"active\":false,\"rect\":" + rect(1920, 0, 0, 0) + "}]");
  ASSERT_TRUE(outputs);
  ASSERT_EQ(outputs->size(), 2u);
  EXPECT_EQ((*outputs)[0].id, 3);
  EXPECT_EQ((*outputs)[0].name, "HEADLESS-1");
  EXPECT_TRUE((*outputs)[0].active);
  EXPECT_EQ((*outputs)[0].rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE((*outputs)[1].active);
  EXPECT_FALSE(parseSwayOutputs("{}"));
  EXPECT_FALSE(parseSwayOutputs("[{\"name\":\"x\"}]"));
}

TEST(SwayVersion, NamesTheCompositorAndItsConfig) {
  std::optional<SwayVersion> v = parseSwayVersion(
      "{\"human_readable\":\"1.7\",\"variant\":\"sway\",\"major\":1,\"minor\":7,\"patch\":0,"
      "\"loaded_config_file_name\":\"\\/etc\\/sway\\/config\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->variant, "sway");
  EXPECT_EQ(v->configFile, "/etc/sway/config");
  EXPECT_EQ(v->minor, 7);
  EXPECT_FALSE(parseSwayVersion("{\"variant\":\"sway\"}"));
}

}  // namespace

#include "platform/sway/wayland_clients.h"

namespace {

TEST(WaylandClients, OnlyUntrustedWindowlessClientsCount) {
  // 10 is us, 11 the compositor, 12 has a window; 13 is unreadable, -1 a
  // connection whose holder could not be found.
  std::vector<UnseenClient> unseen =
      unseenClients({10, 11, 12, 13, -1}, {12}, 10, 11, "");
  std::vector<pid_t> pids;
  for (const UnseenClient& c : unseen) pids.push_back(c.pid);
  EXPECT_EQ(pids, (std::vector<pid_t>{-1, 13}));
}

TEST(WaylandClients, TrustedByTheBuiltInTableOrTheUsersList) {
  struct Case {
    const char* program;
    const char* list;
    bool trusted;
  } cases[] = {
      {"xdg-desktop-portal-wlr", "", true},
      {"swayidle", "", true},
      {"mako", "", false},  // notifications draw over windows
      {"mako", "waybar,mako", true},
      {"mak", "waybar,mako", false},   // whole names only
      {"mako", "waybar, mako", false},  // as written: no spaces
      {"", "", false},                  // unreadable
      {"", ",", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trustedClient(c.program, c.list), c.trusted) << c.program << " / " << c.list;
}

}  // namespace
