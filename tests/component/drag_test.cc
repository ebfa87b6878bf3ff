#include <cmath>

#include <gtest/gtest.h>

#include "component/actions.h"

// "drag": press at one point, travel the straight line, release at another,
// with every point of the way the captured application's.

namespace {

using Kind = PostedEvent::Kind;
using T = MouseEventType;

// Pixel (300, 300) is the point (400, 400); (450, 300) is (600, 400).
const std::string kAcross = R"(,"x":300,"y":300,"toX":450,"toY":300)";

}  // namespace

TEST(Drag, PressesTravelsTheLineInSmallStepsAndReleasesAtTheEnd) {
  // A left drag only points and selects: a click-tier application takes it.
  for (const std::string app : {"com.example.notes", "com.apple.Terminal"}) {
    Rig rig;
    const std::string shot = readyDesktop(rig, app);
    const std::string response = rig.request(action(1, "drag", shot, kAcross));
    EXPECT_FALSE(resultString(response, "screenshotId").empty()) << app << response;
    const std::vector<MouseEvent> events = mouseEvents(rig);
    ASSERT_GE(events.size(), 4u) << app;
    EXPECT_EQ(events.front(), (MouseEvent{T::leftDown, Point{400, 400}, MouseButton::left, 1}));
    EXPECT_EQ(events.back(), (MouseEvent{T::leftUp, Point{600, 400}, MouseButton::left, 1}));
    Point at = events.front().point;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].type, T::moved) << i;
      EXPECT_LE(std::hypot(events[i].point.x - at.x, events[i].point.y - at.y), 16.0) << i;
      EXPECT_EQ(events[i].point.y, 400) << i;
      at = events[i].point;
    }
    EXPECT_EQ(at, (Point{600, 400})) << "the last move reaches the release point";
  }
}

TEST(Drag, APathOrDropOutsideTheApplicationIsRefusedBeforeThePress) {
  struct Case {
    const char* what;
    std::string extra;
    std::string error;
    bool popup = false;  // another application's window over the middle of the line
  };
  const std::vector<Case> cases = {
      {"a drop on the black desktop", R"(,"x":300,"y":300,"toX":5,"toY":5)", "covered_window"},
      {"a window of another application on the way", kAcross, "covered_window", true},
      {"no end", R"(,"x":300,"y":300)", "out_of_bounds"},
      {"an end outside the image", R"(,"x":300,"y":300,"toX":1440,"toY":300)", "out_of_bounds"},
      {"the right button", kAcross + R"(,"button":"right")", "invalid_request"},
      {"nowhere to go", R"(,"x":300,"y":300,"toX":300,"toY":300)", "invalid_request"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    if (c.popup) {
      rig.desktop.addApp(77, "com.example.popup", "Popup");
      rig.desktop.windows.insert(rig.desktop.windows.begin(),
                                 FakeWindow{30, 77, Rect{490, 380, 20, 40}});
    }
    EXPECT_EQ(errorOf(rig.request(action(1, "drag", shot, c.extra))), c.error) << c.what;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
    EXPECT_EQ(rig.desktop.callCount("postDrag"), 0u) << c.what;
  }
}

TEST(Drag, AMoveRefusedOnTheWayLetsTheButtonGoWhereItWasAndIsReported) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // The press and one move still go to the application; then another one's
  // window has come under the pointer's way.
  rig.desktop.postingScript = {{PointerReceiver::Kind::window, 42},
                               {PointerReceiver::Kind::window, 42},
                               {PointerReceiver::Kind::window, 77}};
  EXPECT_EQ(errorOf(rig.request(action(1, "drag", shot, kAcross))), "covered_window");
  const std::vector<MouseEvent> events = mouseEvents(rig);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, T::leftDown);
  EXPECT_EQ(events[1].type, T::moved);
  EXPECT_EQ(events[2], (MouseEvent{T::leftUp, events[1].point, MouseButton::left, 1}));
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
}
