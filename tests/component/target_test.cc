#include <gtest/gtest.h>

#include "support/refusal_of.h"
#include "support/rig.h"

namespace {

const std::string kNotes = "com.example.notes";
const std::string kTerminal = "com.apple.Terminal";

// A standard desktop with a screenshot taken; `id` is its screenshotId.
struct Shot {
  Rig rig;
  std::string id;
  explicit Shot(const std::string& app = kNotes) {
    rig.standardDesktop(app);
    rig.grant({app});
    id = rig.screenshot(app);
  }
  Request aimedAt(std::optional<std::string> screenshotId) const {
    Request r;
    r.id = 3;
    r.op = "click";
    r.screenshotId = std::move(screenshotId);
    return r;
  }
  std::string target(bool full = false) {
    return refusalOf([&] { rig.helper.target(aimedAt(id), full); });
  }
};

TEST(Target, StaleScreenshotComesBeforeEverything) {
  {
    Rig rig;
    rig.standardDesktop();
    rig.grant({kNotes});
    Request r;
    r.screenshotId = "";
    EXPECT_EQ(refusalOf([&] { rig.helper.target(r, false); }), "stale_screenshot");
  }
  struct Case {
    const char* what;
    std::function<std::optional<std::string>(const std::string&)> idFor;
  };
  const std::vector<Case> cases = {
      {"no screenshotId", [](const std::string&) { return std::nullopt; }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"another id",
       [](const std::string&) { return std::string("00000000-0000-0000-0000-000000000000"); }},
      {"lower case",
       [](const std::string& id) {
         std::string lower = id;
         for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return lower;
       }},
      {"trailing space", [](const std::string& id) { return id + " "; }},
  };
  for (const auto& c : cases) {
    Shot shot;
    ASSERT_FALSE(shot.id.empty());
    // Everything else is wrong too; staleness is still what is reported.
    shot.rig.cancellation.cancel();
    shot.rig.desktop.apps.clear();
    shot.rig.desktop.displays.clear();
    const Request r = shot.aimedAt(c.idFor(shot.id));
    EXPECT_EQ(refusalOf([&] { shot.rig.helper.target(r, true); }), "stale_screenshot") << c.what;
  }
}

TEST(Target, RefusalsInOrder) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> change;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"all well", [](Rig&) {}, ""},
      {"cancelled", [](Rig& r) { r.cancellation.cancel(); }, "cancelled"},
      {"permission withdrawn",
       [](Rig& r) {
         r.desktop.accessibilityPermission = false;
         r.desktop.apps.clear();
       },
       "permission_missing"},
      {"application quit",
       [](Rig& r) {
         r.desktop.apps.clear();
         r.desktop.displays.clear();
       },
       "app_not_regular"},
      {"application no longer regular", [](Rig& r) { r.desktop.apps[0].regular = false; },
       "app_not_regular"},
      {"display resized",
       [](Rig& r) {
         r.desktop.displays[0].frame.width = 2560;
         r.desktop.frontmost = 7;
       },
       "display_changed"},
      {"display moved", [](Rig& r) { r.desktop.displays[0].frame.x = -1920; }, "display_changed"},
      {"display gone", [](Rig& r) { r.desktop.displays.clear(); }, "display_changed"},
      {"another application in front", [](Rig& r) { r.desktop.frontmost = 7; },
       "app_not_frontmost"},
      {"nothing in front", [](Rig& r) { r.desktop.frontmost.reset(); }, "app_not_frontmost"},
  };
  for (const auto& c : cases) {
    Shot shot;
    ASSERT_FALSE(shot.id.empty());
    c.change(shot.rig);
    EXPECT_EQ(shot.target(), c.code) << c.what;
  }
}

TEST(Target, FullAccessToAClickTierApplicationIsClickOnly) {
  Shot shot(kTerminal);
  ASSERT_FALSE(shot.id.empty());
  EXPECT_EQ(shot.target(false), "");
  shot.rig.desktop.frontmost = 7;  // even when it has left the front
  EXPECT_EQ(shot.target(true), "click_only");
  EXPECT_EQ(shot.target(false), "app_not_frontmost");
}

TEST(Target, ReturnsTheLatestCaptureUnchanged) {
  Shot shot;
  ASSERT_FALSE(shot.id.empty());
  const Capture before = *shot.rig.helper.latestCapture();
  const Capture returned = shot.rig.helper.target(shot.aimedAt(shot.id), true);
  EXPECT_EQ(returned, before);
  EXPECT_EQ(*shot.rig.helper.latestCapture(), before);
}

TEST(Target, ARefusedRequestClearsTheCapture) {
  // A refusal from an operation clears the latest capture, so the same id is
  // stale afterwards even once the cause is gone.
  Shot shot;
  ASSERT_FALSE(shot.id.empty());
  shot.rig.desktop.screenPermission = false;
  EXPECT_EQ(
      field(shot.rig.request(R"({"id":9,"op":"screenshot","app":"com.example.notes"})"), "error"),
      "\"permission_missing\"");
  shot.rig.desktop.screenPermission = true;
  EXPECT_EQ(shot.target(), "stale_screenshot");
}

// The standard desktop's display is 1920 x 1080 and captured at 1440 x 810,
// so one pixel is 4/3 of a point. Window 10 covers (100, 100, 800, 600).
TEST(Point, MapsAndChecksTheWindowThere) {
  struct Case {
    const char* what;
    std::optional<double> x, y;
    std::function<void(FakeDesktop&)> change;
    std::string code;
    Point point;
  };
  const auto nothing = [](FakeDesktop&) {};
  const std::vector<Case> cases = {
      {"inside", 300, 300, nothing, "", {400, 400}},
      {"top-left edge of the window", 75, 75, nothing, "", {100, 100}},
      {"right edge of the window", 675, 300, nothing, "covered_window", {}},
      {"no x", std::nullopt, 300, nothing, "out_of_bounds", {}},
      {"no y", 300, std::nullopt, nothing, "out_of_bounds", {}},
      {"right edge of the image", 1440, 300, nothing, "out_of_bounds", {}},
      {"negative", -1, 300, nothing, "out_of_bounds", {}},
      {"desktop there", 1000, 700, nothing, "covered_window", {}},
      {"another application's window in front",
       300,
       300,
       [](FakeDesktop& d) {
         d.windows.insert(d.windows.begin(), FakeWindow{20, 7, {0, 0, 500, 500}});
       },
       "covered_window",
       {}},
      {"unreadable window in front",
       300,
       300,
       [](FakeDesktop& d) {
         FakeWindow w{21, 7, {0, 0, 1, 1}};
         w.unreadable = true;
         d.windows.insert(d.windows.begin(), w);
       },
       "covered_window",
       {}},
      {"the window moved",
       300,
       300,
       [](FakeDesktop& d) { d.windows[0].bounds.x = 120; },
       "window_changed",
       {}},
      {"a new window of the application",
       300,
       300,
       [](FakeDesktop& d) {
         d.windows.insert(d.windows.begin(), FakeWindow{11, 42, {350, 350, 100, 100}});
       },
       "window_changed",
       {}},
      {"an invisible window in front",
       300,
       300,
       [](FakeDesktop& d) {
         FakeWindow w{20, 7, {0, 0, 500, 500}};
         w.alpha = 0;
         d.windows.insert(d.windows.begin(), w);
       },
       "",
       {400, 400}},
      {"no inventory",
       300,
       300,
       [](FakeDesktop& d) { d.windowListUnanswered = true; },
       "covered_window",
       {}},
  };
  for (const auto& c : cases) {
    Shot shot;
    ASSERT_FALSE(shot.id.empty());
    c.change(shot.rig.desktop);
    Request r = shot.aimedAt(shot.id);
    r.x = c.x;
    r.y = c.y;
    const Capture capture = *shot.rig.helper.latestCapture();
    Point mapped;
    EXPECT_EQ(refusalOf([&] { mapped = shot.rig.helper.point(r, capture); }), c.code) << c.what;
    if (c.code.empty()) {
      EXPECT_EQ(mapped, c.point) << c.what;
    }
  }
}

}  // namespace
