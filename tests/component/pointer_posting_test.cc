// The desktop's last word on a press or a wheel: it checks once more, in the
// same step as posting, and a desktop that changed since the helper's own
// checks (a grab taken, a window slipped in, the pointer moved) gets
// nothing, while the host hears "covered_window".

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;
using Receiver = PointerReceiver::Kind;

}  // namespace

TEST(PointerPosting, ADesktopChangedAfterTheChecksGetsNothing) {
  const std::vector<std::pair<const char*, PointerReceiver>> changes = {
      {"another client took the pointer", {Receiver::grabbed, 0}},
      {"another process's window is there now", {Receiver::window, 77}},
      {"the desktop cannot tell any more", {Receiver::unknown, 0}},
  };
  for (const auto& [what, taker] : changes) {
    {
      Rig rig;
      const std::string shot = readyDesktop(rig);
      rig.desktop.postingScript = {taker};
      EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300)"))),
                "covered_window")
          << what;
      EXPECT_TRUE(rig.desktop.events.empty()) << what;
      EXPECT_FALSE(rig.helper.latestCapture().has_value()) << what;
    }
    {
      Rig rig;
      const std::string shot = readyDesktop(rig);
      rig.desktop.postingScript = {taker};
      EXPECT_EQ(errorOf(rig.request(action(1, "scroll", shot,
                                           R"(,"x":300,"y":300,"direction":"down","amount":2)"))),
                "covered_window")
          << what;
      // The move before the checks was made; the wheel was not.
      EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 1u) << what;
      EXPECT_TRUE(rig.desktop.eventsOf(Kind::scroll).empty()) << what;
    }
  }
}

// Each click of a double click is its own step: the first lands, the second
// finds the desktop changed and is not posted.
TEST(PointerPosting, TheSecondClickOfADoubleClickIsCheckedAsItIsPosted) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.postingScript = {{Receiver::window, 42}, {Receiver::grabbed, 0}};
  EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"count":2)"))),
            "covered_window");
  const auto mouse = rig.desktop.eventsOf(Kind::mouse);
  ASSERT_EQ(mouse.size(), 2u);
  EXPECT_EQ(mouse[0].mouse.clickState, 1);
  EXPECT_EQ(mouse[1].mouse.type, MouseEventType::leftUp);
}

// The desktop's own check looks at the pixel the helper checked, for the
// captured process: a wheel anywhere else fails it.
TEST(PointerPosting, TheWheelIsCheckedAtTheCheckedPixel) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.pointerQueries.clear();
  ASSERT_EQ(errorOf(rig.request(
                action(1, "scroll", shot, R"(,"x":300,"y":300,"direction":"up","amount":1)"))),
            "");
  ASSERT_FALSE(rig.desktop.pointerQueries.empty());
  for (const Point& p : rig.desktop.pointerQueries) EXPECT_EQ(p, (Point{400, 400}));
  EXPECT_EQ(rig.desktop.callCount("postScroll"), 1u);
}
