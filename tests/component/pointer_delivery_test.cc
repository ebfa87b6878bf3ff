// Where pointer events really go: the point the desktop lands them on, and
// the receiver the desktop routes them to, checked before anything is posted.

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;
using Receiver = PointerReceiver::Kind;

// The captured window starts half a point into the display, with another
// application's window behind the whole screen: a point in that half point
// belongs to the captured window, its whole pixel to the other application.
std::string halfPixelDesktop(Rig& rig) {
  rig.desktop.addDisplay(1, Rect{0, 0, 1440, 810});  // screenshot pixels are points
  rig.desktop.addApp(42, "com.example.notes", "Notes");
  rig.desktop.addApp(77, "com.example.other", "Other");
  rig.desktop.addWindow(10, 42, Rect{100.5, 100, 400, 300});
  rig.desktop.addWindow(20, 77, Rect{0, 0, 1440, 810});
  rig.desktop.frontmost = 42;
  rig.desktop.wholePixels = true;
  rig.approve({"com.example.notes"});
  return rig.screenshot();
}

}  // namespace

TEST(PointerDelivery, ChecksAndPostsThePixelWhereTheEventLands) {
  struct Case {
    const char* op;
    std::string extra;
    std::string error;
    Point posted;
  };
  const std::vector<Case> cases = {
      // 100.7 is in the captured window; its pixel 100 is not.
      {"click", R"(,"x":100.7,"y":200.5)", "covered_window", {}},
      {"scroll", R"(,"x":100.7,"y":200.5,"direction":"up","amount":1)", "covered_window", {}},
      {"click", R"(,"x":101.9,"y":200.5)", "", {101, 200}},
      {"scroll", R"(,"x":499.99,"y":399.99,"direction":"up","amount":1)", "", {499, 399}},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = halfPixelDesktop(rig);
    ASSERT_FALSE(shot.empty());
    const std::string response = rig.request(action(1, c.op, shot, c.extra));
    EXPECT_EQ(errorOf(response), c.error) << c.op << c.extra;
    const auto mouse = rig.desktop.eventsOf(Kind::mouse);
    if (!c.error.empty()) {
      EXPECT_TRUE(rig.desktop.events.empty()) << c.op << c.extra;
      continue;
    }
    ASSERT_FALSE(mouse.empty()) << c.op << c.extra;
    for (const auto& e : mouse) EXPECT_EQ(e.mouse.point, c.posted) << c.op << c.extra;
    // Every check of the desktop's routing looked at that same pixel.
    ASSERT_FALSE(rig.desktop.pointerQueries.empty());
    for (const Point& p : rig.desktop.pointerQueries) EXPECT_EQ(p, c.posted) << c.op << c.extra;
  }
}

TEST(PointerDelivery, RefusesWhenTheDesktopRoutesTheEventElsewhere) {
  struct Case {
    const char* name;
    PointerReceiver receiver;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the captured process receives it", {Receiver::window, 42}, ""},
      {"a window of another process inside the captured one",
       {Receiver::window, 77},
       "covered_window"},
      {"another client grabs the pointer", {Receiver::grabbed, 0}, "covered_window"},
      {"the desktop cannot tell", {Receiver::unknown, 0}, "covered_window"},
  };
  for (const char* op : {"click", "scroll"}) {
    for (const auto& c : cases) {
      Rig rig;
      const std::string shot = readyDesktop(rig);
      rig.desktop.pointerTaker = c.receiver;
      const std::string extra = std::string(op) == "click"
                                    ? R"(,"x":300,"y":300)"
                                    : R"(,"x":300,"y":300,"direction":"down","amount":2)";
      EXPECT_EQ(errorOf(rig.request(action(1, op, shot, extra))), c.error) << op << ": " << c.name;
      if (!c.error.empty()) {
        EXPECT_TRUE(rig.desktop.events.empty()) << op << ": " << c.name;
      }
    }
  }
}

TEST(PointerDelivery, AGrabThatStartsAfterTheFirstClickStopsTheSecond) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.afterPost = [](FakeDesktop& d, const std::vector<PostedEvent>&) {
    d.pointerTaker = PointerReceiver{Receiver::grabbed, 0};
  };
  EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"count":2)"))),
            "covered_window");
  EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 2u);  // the first pair only
}

TEST(PointerDelivery, AScrollRefusedAfterItsMovePostsNoWheel) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.afterPost = [](FakeDesktop& d, const std::vector<PostedEvent>&) {
    d.pointerTaker = PointerReceiver{Receiver::window, 77};
  };
  EXPECT_EQ(errorOf(rig.request(
                action(1, "scroll", shot, R"(,"x":300,"y":300,"direction":"up","amount":1)"))),
            "covered_window");
  EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 1u);
  EXPECT_TRUE(rig.desktop.eventsOf(Kind::scroll).empty());
}
