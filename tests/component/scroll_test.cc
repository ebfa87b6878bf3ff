#include <functional>

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;
const MouseEvent kMove{MouseEventType::moved, Point{400, 400}, MouseButton::left, 0};

std::string scrollBy(const std::string& direction, int amount) {
  return R"(,"x":300,"y":300,"direction":")" + direction + R"(","amount":)" +
         std::to_string(amount);
}

}  // namespace

TEST(Scroll, MovesThePointerThenPostsOneWheelEventPerDirection) {
  struct Case {
    std::string direction;
    int amount;
    ScrollEvent wheel;
  };
  const std::vector<Case> cases = {
      {"up", 3, {3, 0}},
      {"down", 10, {-10, 0}},
      {"left", 1, {0, 1}},
      {"right", 3, {0, -3}},
  };
  Rig rig;
  std::string shot = readyDesktop(rig);
  for (const auto& c : cases) {
    rig.desktop.events.clear();
    const std::string response =
        rig.request(action(1, "scroll", shot, scrollBy(c.direction, c.amount)));
    const auto moves = rig.desktop.eventsOf(Kind::mouse);
    const auto wheels = rig.desktop.eventsOf(Kind::scroll);
    ASSERT_EQ(moves.size(), 1u) << c.direction;
    EXPECT_EQ(moves[0].mouse, kMove);
    ASSERT_EQ(wheels.size(), 1u) << c.direction;
    EXPECT_EQ(wheels[0].scroll, c.wheel) << c.direction;
    EXPECT_LT(moves[0].batch, wheels[0].batch);
    const std::string next = resultString(response, "screenshotId");
    ASSERT_FALSE(next.empty()) << response;
    EXPECT_NE(next, shot);
    shot = next;  // each scroll answers with the screenshot for the next
  }
}

TEST(Scroll, RefusesBadFieldsAfterThePointAndBeforeAnyEvent) {
  struct Case {
    std::string extra;
    std::string error;
  };
  const std::vector<Case> cases = {
      {scrollBy("up", 0), "invalid_request"},
      {scrollBy("up", 11), "invalid_request"},
      {scrollBy("Up", 3), "invalid_request"},
      {scrollBy("sideways", 3), "invalid_request"},
      {R"(,"x":300,"y":300,"amount":3)", "invalid_request"},
      // Amounts that a narrowing conversion would bring into range.
      {R"(,"x":300,"y":300,"direction":"up","amount":4294967299)", "invalid_request"},
      {R"(,"x":300,"y":300,"direction":"up","amount":9223372036854775807)", "invalid_request"},
      {R"(,"x":300,"y":300,"direction":"up","amount":-9223372036854775808)", "invalid_request"},
      {R"(,"x":300,"y":300,"direction":"up")", "invalid_request"},
      // The point is looked at first, even when the rest is wrong too.
      {R"(,"x":-1,"y":300,"direction":"sideways","amount":0)", "out_of_bounds"},
      {R"(,"direction":"up","amount":3)", "out_of_bounds"},
  };
  Rig rig;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  for (const auto& c : cases) {
    const std::string shot = rig.screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(errorOf(rig.request(action(1, "scroll", shot, c.extra))), c.error) << c.extra;
  }
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(Scroll, ARefusalAfterTheMoveLeavesThePointerMovedAndPostsNoWheel) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktop&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"covered after the move",
       [](FakeDesktop& d) {
         d.addApp(77, "com.example.popup", "Popup");
         d.windows.insert(d.windows.begin(), FakeWindow{30, 77, Rect{0, 0, 1920, 1080}});
       },
       "covered_window"},
      {"another application came forward", [](FakeDesktop& d) { d.frontmost = 77; },
       "app_not_frontmost"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    bool changed = false;
    rig.desktop.afterPost = [&](FakeDesktop& d, const std::vector<PostedEvent>&) {
      if (!changed) c.change(d);
      changed = true;
    };
    EXPECT_EQ(errorOf(rig.request(action(1, "scroll", shot, scrollBy("down", 2)))), c.error)
        << c.name;
    EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 1u) << c.name;
    EXPECT_TRUE(rig.desktop.eventsOf(Kind::scroll).empty()) << c.name;
  }
}

TEST(Scroll, AWheelEventThatCannotBeMadeIsRefused) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.scrollFails = true;
  EXPECT_EQ(rig.request(action(1, "scroll", shot, scrollBy("up", 1))),
            R"({"error":"event_unavailable","id":1,"posted":{"lines":0}})");
  EXPECT_TRUE(rig.desktop.eventsOf(Kind::scroll).empty());
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
}

TEST(Scroll, APointerMoveThatCannotBeMadeSendsNoWheel) {
  // Without the move the wheel would scroll whatever lies under the pointer.
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.eventsFail = true;
  EXPECT_EQ(rig.request(action(1, "scroll", shot, scrollBy("up", 1))),
            R"({"error":"event_unavailable","id":1,"posted":{"lines":0}})");
  EXPECT_EQ(rig.desktop.callCount("postScroll"), 0u);
}
