/*
 * Checks the frame every input operation runs inside. The screenshot id is checked before an
 * operation's own fields. Any refusal, and any failed closing capture, leaves no latest capture to
 * act on. A successful action answers with a new screenshot of the same application, which becomes
 * the latest. A settle pause in the request is bounded and has a minimum default, and a bad one is
 * refused before any event.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "component/actions.h"

// What every input operation shares: the opening target check decides
// first, and every refusal spends the screenshot.

TEST(InputFrame, TheTargetCheckDecidesBeforeTheOperationsOwnFields) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  ASSERT_FALSE(shot.empty());
  for (const std::string op : {"click", "scroll", "type_text", "press_key"}) {
    // This id is not the one readyDesktop returned, and the operation's own fields are absent.
    // Every operation answers stale_screenshot, whereas with the valid id the next test shows
    // click and scroll answering out_of_bounds.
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
    // The same id with complete fields is now stale, so the refusal really spent it.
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
  // 1440 is the width of the standard desktop's capture.
  EXPECT_EQ(field(field(response, "result"), "width"), "1440");
  // A closing capture that fails leaves no screenshot to act on.
  rig.desktop.captureError = "capture failed";
  EXPECT_EQ(errorOf(rig.request(action(2, "press_key", next, R"(,"key":"a")"))),
            "desktop_action_failed");
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
  // Four key events: "a" is pressed in each of the two requests, so the second posted its key
  // before its closing capture failed.
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::key).size(), 4u);
}

TEST(InputFrame, ALongerSettlePauseIsKeptAndAShorterOneIsTheDefault) {
  struct Case {
    const char* settle;
    std::chrono::milliseconds atLeast;
  };
  // Lower bounds only: the pause may run long on a busy machine, never short.
  const std::vector<Case> cases = {{"1000", std::chrono::milliseconds(1000)},
                                   {"0", std::chrono::milliseconds(300)},
                                   {"null", std::chrono::milliseconds(300)}};
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    const auto start = std::chrono::steady_clock::now();
    const std::string response = rig.request(
        action(1, "press_key", shot, std::string(R"(,"key":"a","settle":)") + c.settle));
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast) << c.settle;
    EXPECT_FALSE(resultString(response, "screenshotId").empty()) << c.settle << response;
  }
}

TEST(InputFrame, ASettlePauseOutOfRangeIsRefusedBeforeAnyEvent) {
  for (const std::string op : {"click", "scroll", "move", "type_text", "press_key"}) {
    for (const std::string settle : {"-1", "10001", "1.5"}) {
      Rig rig;
      const std::string shot = readyDesktop(rig);
      // The line carries every field any of the five operations needs, so the settle value is the
      // only thing wrong. Negative, above 10000 and fractional values are all refused.
      EXPECT_EQ(errorOf(rig.request(action(1, op, shot,
                                           R"(,"x":300,"y":300,"direction":"up","amount":1,)"
                                           R"("text":"a","key":"a","settle":)" +
                                               settle))),
                "invalid_request")
          << op << " " << settle;
      EXPECT_TRUE(rig.desktop.events.empty()) << op << " " << settle;
    }
  }
}
