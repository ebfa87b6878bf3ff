/*
 * Tests the click action end to end against posted fake mouse events. The tests check each press
 * and release pair, its click state, its posting batch, and the fresh screenshot that answers a
 * success. A click spends the screenshot it names whether it succeeds or is refused, so the next
 * action needs a new one. Refusals come in order: target first, then fields, then the point, and
 * none of them posts anything. In a multi-click each press is checked again, and a partial failure
 * reports the presses already posted.
 */
#include <functional>

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;
const Point kAt{400, 400};  // pixel (300, 300) of the standard screenshot

// Every event in these tests lands on kAt; clickState counts within a multi-click, starting at 1.
MouseEvent mouse(MouseEventType type, MouseButton button, int64_t clickState) {
  return MouseEvent{type, kAt, button, clickState};
}

// The batch of each posted event, one number per posting call, so equal numbers went out together.
std::vector<int> batches(Rig& rig) {
  std::vector<int> out;
  for (const auto& e : rig.desktop.events) out.push_back(e.batch);
  return out;
}

}  // namespace

TEST(Click, PostsOneLeftPressAndReleaseAndAnswersWithAFreshScreenshot) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  ASSERT_FALSE(shot.empty());
  const std::string response = rig.request(action(1, "click", shot, R"(,"x":300,"y":300)"));
  EXPECT_EQ(mouseEvents(rig),
            (std::vector<MouseEvent>{mouse(MouseEventType::leftDown, MouseButton::left, 1),
                                     mouse(MouseEventType::leftUp, MouseButton::left, 1)}));
  EXPECT_EQ(batches(rig), (std::vector<int>{1, 1}));  // one posting call
  const std::string next = resultString(response, "screenshotId");
  EXPECT_FALSE(next.empty()) << response;
  // A new id each time, which the next action must use.
  EXPECT_NE(next, shot);
  EXPECT_EQ(resultString(response, "app"), "com.example.notes");
  // The screenshot the click used is spent.
  EXPECT_EQ(rig.request(action(2, "click", shot, R"(,"x":300,"y":300)")),
            R"({"error":"stale_screenshot","id":2})");
  // Still two events: the stale click posted nothing.
  EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 2u);
}

TEST(Click, ADoubleRightClickPostsTwoPairsWithClickStatesOneAndTwo) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  const std::string response =
      rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"button":"right","count":2)"));
  EXPECT_FALSE(resultString(response, "screenshotId").empty()) << response;
  EXPECT_EQ(mouseEvents(rig),
            (std::vector<MouseEvent>{mouse(MouseEventType::rightDown, MouseButton::right, 1),
                                     mouse(MouseEventType::rightUp, MouseButton::right, 1),
                                     mouse(MouseEventType::rightDown, MouseButton::right, 2),
                                     mouse(MouseEventType::rightUp, MouseButton::right, 2)}));
  // Each pair of a multi-click is its own posting call, so the batches are 1 and 2.
  EXPECT_EQ(batches(rig), (std::vector<int>{1, 1, 2, 2}));
}

TEST(Click, TheSecondClickOfADoubleClickIsCheckedAgain) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // The first click opens another application's window over the point.
  bool covered = false;
  // Runs after each posting call and adds the popup only after the first one. The popup goes to
  // the front of the window list, and its rectangle from 350 to 450 contains the point 400.
  rig.desktop.afterPost = [&](FakeDesktop& d, const std::vector<PostedEvent>&) {
    if (!covered) {
      d.addApp(77, "com.example.popup", "Popup");
      d.windows.insert(d.windows.begin(), FakeWindow{30, 77, Rect{350, 350, 100, 100}});
    }
    covered = true;
  };
  // The first click went out.
  EXPECT_EQ(rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"count":2)")),
            R"({"error":"covered_window","id":1,"posted":{"presses":1}})");
  // Only the first pair reached the desktop, and the capture is dropped because the screen has
  // changed.
  EXPECT_EQ(mouseEvents(rig),
            (std::vector<MouseEvent>{mouse(MouseEventType::leftDown, MouseButton::left, 1),
                                     mouse(MouseEventType::leftUp, MouseButton::left, 1)}));
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
}

TEST(Click, RefusesBadFieldsAndPostsNothing) {
  Rig rig;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  struct Case {
    std::string extra;
    std::string error;
  };
  // Button names must match exactly in lower case, and counts run from 1 to 3. An x equal to the
  // width of 1440 is one past the last pixel, and a missing or huge coordinate is out_of_bounds,
  // not invalid_request.
  const std::vector<Case> cases = {
      {R"(,"x":300,"y":300,"button":"back")", "invalid_request"},
      {R"(,"x":300,"y":300,"button":"Left")", "invalid_request"},
      {R"(,"x":300,"y":300,"count":0)", "invalid_request"},
      {R"(,"x":300,"y":300,"count":4)", "invalid_request"},
      // Counts that a narrowing conversion would turn into 1 or 2.
      {R"(,"x":300,"y":300,"count":4294967297)", "invalid_request"},
      {R"(,"x":300,"y":300,"count":9223372036854775807)", "invalid_request"},
      {R"(,"x":300,"y":300,"count":-9223372036854775808)", "invalid_request"},
      // Fields are judged before the point.
      {R"(,"button":"Middle")", "invalid_request"},
      {R"(,"x":1440,"y":300)", "out_of_bounds"},
      {R"(,"x":1e308,"y":-1e308)", "out_of_bounds"},
      {R"(,"y":300)", "out_of_bounds"},
  };
  for (const auto& c : cases) {
    // A new screenshot for each case, since every refusal drops the one before.
    const std::string shot = rig.screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, c.extra))), c.error) << c.extra;
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << c.extra;
  }
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(Click, ATargetRefusalComesBeforeTheClicksOwnFields) {
  Rig rig;
  readyDesktop(rig);
  // The stale id is reported even though the button is also invalid.
  EXPECT_EQ(errorOf(rig.request(action(1, "click", "not-the-latest", R"(,"button":"middle")"))),
            "stale_screenshot");
}

TEST(Click, AClickTierApplicationTakesLeftClicksOnly) {
  Rig rig;
  const std::string shot = readyDesktop(rig, "com.apple.Terminal");
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"button":"right")"))),
            "click_only");
  EXPECT_TRUE(rig.desktop.events.empty());
  // The refusal spent the screenshot: the next action must start afresh.
  EXPECT_EQ(errorOf(rig.request(action(2, "click", shot, R"(,"x":300,"y":300,"button":"left")"))),
            "stale_screenshot");
  const std::string again = rig.screenshot("com.apple.Terminal");
  EXPECT_EQ(
      resultString(rig.request(action(3, "click", again, R"(,"x":300,"y":300,"button":"left")")),
                   "app"),
      "com.apple.Terminal");
  // Only the final left click posted, so there are two events in all.
  EXPECT_EQ(rig.desktop.eventsOf(Kind::mouse).size(), 2u);
}

TEST(Click, RefusesWhenThePointIsNoLongerTheCapturedWindow) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktop&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another application's window over the point",
       [](FakeDesktop& d) {
         d.addApp(77, "com.example.popup", "Popup");
         // The popup covers the whole screen and sits at the front of the list, so it is over the
         // point.
         d.windows.insert(d.windows.begin(), FakeWindow{30, 77, Rect{0, 0, 1920, 1080}});
       },
       "covered_window"},
      {"the window moved",
       [](FakeDesktop& d) {
         // The captured window's bounds change, so the point no longer matches the capture.
         d.windows.front().bounds = Rect{120, 100, 800, 600};
       },
       "window_changed"},
      {"no events can be made", [](FakeDesktop& d) { d.eventsFail = true; }, "event_unavailable"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    c.change(rig.desktop);
    EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300)"))), c.error)
        << c.name;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.name;
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << c.name;
  }
}

TEST(Click, MiddleAndTripleClicksPostTheirPressesWithRisingClickStates) {
  struct Case {
    std::string extra;
    std::vector<MouseEvent> events;
  };
  using T = MouseEventType;
  // Middle clicks post other-button events; a triple click posts three pairs with click states 1,
  // 2 and 3.
  const std::vector<Case> cases = {
      {R"(,"button":"middle")",
       {mouse(T::otherDown, MouseButton::center, 1), mouse(T::otherUp, MouseButton::center, 1)}},
      {R"(,"count":3)",
       {mouse(T::leftDown, MouseButton::left, 1), mouse(T::leftUp, MouseButton::left, 1),
        mouse(T::leftDown, MouseButton::left, 2), mouse(T::leftUp, MouseButton::left, 2),
        mouse(T::leftDown, MouseButton::left, 3), mouse(T::leftUp, MouseButton::left, 3)}},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    const std::string response =
        rig.request(action(1, "click", shot, R"(,"x":300,"y":300)" + c.extra));
    EXPECT_FALSE(resultString(response, "screenshotId").empty()) << c.extra << response;
    EXPECT_EQ(mouseEvents(rig), c.events) << c.extra;
  }
}

TEST(Click, AMiddleClickPastesSoAClickTierApplicationRefusesIt) {
  Rig rig;
  const std::string shot = readyDesktop(rig, "com.apple.Terminal");
  // Like a right click, a middle click needs the full tier, and a click-tier application refuses
  // it before anything is posted.
  EXPECT_EQ(errorOf(rig.request(action(1, "click", shot, R"(,"x":300,"y":300,"button":"middle")"))),
            "click_only");
  EXPECT_TRUE(rig.desktop.events.empty());
}
