/*
 * Tests the move action end to end. A point that checks out moves the pointer once and is answered
 * with a new screenshot id. A point with no coordinates, outside the image or over no captured
 * window is refused, and then no event is posted and no new capture is kept.
 */
#include <gtest/gtest.h>

#include "component/actions.h"

// "move": the pointer goes to a checked point of the captured application
// and nothing else happens there.

namespace {

using Kind = PostedEvent::Kind;

}  // namespace

TEST(Move, MovesThePointerToTheLandingPointAndAnswersWithAFreshScreenshot) {
  // Hovering only points: a click-tier application takes it too.
  for (const std::string app : {"com.example.notes", "com.apple.Terminal"}) {
    Rig rig;
    const std::string shot = readyDesktop(rig, app);
    const std::string response = rig.request(action(1, "move", shot, R"(,"x":300,"y":300)"));
    EXPECT_FALSE(resultString(response, "screenshotId").empty()) << app << response;
    // Exactly one mouse event: a move to desktop point 400,400, which is where the test expects
    // screenshot point 300,300 to land, carrying the left button and a zero last field.
    const auto posted = rig.desktop.eventsOf(Kind::mouse);
    ASSERT_EQ(posted.size(), 1u) << app;
    EXPECT_EQ(posted[0].mouse,
              (MouseEvent{MouseEventType::moved, Point{400, 400}, MouseButton::left, 0}));
  }
}

TEST(Move, RefusesAPointOutsideTheCapturedWindowsAndMovesNothing) {
  struct Case {
    const char* what;
    std::string extra;
    std::string error;
  };
  // The first two cases fail the bounds check, so both give out_of_bounds. Point 5,5 lies inside
  // the image but over no captured window, so it gives covered_window.
  const std::vector<Case> cases = {
      {"no point", "", "out_of_bounds"},
      {"outside the image", R"(,"x":1440,"y":300)", "out_of_bounds"},
      {"on the black desktop", R"(,"x":5,"y":5)", "covered_window"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    EXPECT_EQ(errorOf(rig.request(action(1, "move", shot, c.extra))), c.error) << c.what;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
    // A refused move keeps no new capture, so the helper has no latest capture to show.
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << c.what;
  }
}

TEST(Move, AWindowOfAnotherApplicationOverThePointRefusesTheMove) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.addApp(77, "com.example.popup", "Popup");
  // Inserted at the front of the window list, so the popup lies above the captured window; its
  // rect 350..450 covers desktop point 400,400.
  rig.desktop.windows.insert(rig.desktop.windows.begin(),
                             FakeWindow{30, 77, Rect{350, 350, 100, 100}});
  EXPECT_EQ(errorOf(rig.request(action(1, "move", shot, R"(,"x":300,"y":300)"))),
            "covered_window");
  EXPECT_TRUE(rig.desktop.events.empty());
}
