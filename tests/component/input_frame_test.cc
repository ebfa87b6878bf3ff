#include <gtest/gtest.h>

#include "component/actions.h"

// What every input operation shares: the opening target check decides
// first, and every refusal spends the screenshot.

TEST(InputFrame, TheTargetCheckDecidesBeforeTheOperationsOwnFields) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  ASSERT_FALSE(shot.empty());
  for (const std::string op : {"click", "scroll", "type_text", "press_key"}) {
    EXPECT_EQ(rig.request(action(1, op, "00000000-0000-0000-0000-000000000000")),
              R"({"error":"stale_screenshot","id":1})")
        << op;
  }
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(InputFrame, ARefusedActionSpendsTheScreenshot) {
  for (const std::string op : {"click", "scroll", "type_text", "press_key"}) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    // Every operation refuses a request that lacks its own fields.
    EXPECT_EQ(errorOf(rig.request(action(1, op, shot))),
              op == "click" || op == "scroll" ? "out_of_bounds" : "invalid_request")
        << op;
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << op;
    EXPECT_EQ(errorOf(rig.request(action(2, op, shot, R"(,"x":300,"y":300,"key":"a")"))),
              "stale_screenshot")
        << op;
  }
}

TEST(InputFrame, TheClosingScreenshotIsOfTheTargetAndReplacesTheLatest) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  const std::string response = rig.request(action(1, "press_key", shot, R"(,"key":"a")"));
  const std::string next = resultString(response, "screenshotId");
  ASSERT_FALSE(next.empty()) << response;
  ASSERT_TRUE(rig.helper.latestCapture().has_value());
  EXPECT_EQ(rig.helper.latestCapture()->id, next);
  EXPECT_EQ(rig.helper.latestCapture()->app, "com.example.notes");
  EXPECT_EQ(field(field(response, "result"), "width"), "1440");
  // A closing capture that fails leaves no screenshot to act on.
  rig.desktop.captureError = "capture failed";
  EXPECT_EQ(errorOf(rig.request(action(2, "press_key", next, R"(,"key":"a")"))),
            "desktop_action_failed");
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::key).size(), 4u);
}
