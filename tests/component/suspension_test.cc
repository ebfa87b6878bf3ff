#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "component/actions.h"
#include "support/rig.h"

// A screenshot waits twice for the desktop off the main executor; meanwhile
// other lines are answered, and a cancel ends the screenshot at its next check.

namespace {

const std::string kNotes = "com.example.notes";
const std::string kShot = R"({"id":7,"op":"screenshot","app":"com.example.notes"})";

Rig& ready(Rig& rig) {
  rig.standardDesktop();
  rig.grant({kNotes});
  return rig;
}

// Posts the screenshot and runs the main executor until the worker has
// entered `call` and blocks in its gate.
void startAndHoldIn(Rig& rig, Gate& gate, const std::string& call) {
  const size_t calls = rig.desktop.callCount(call);
  gate.close();
  rig.post(kShot);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rig.desktop.callCount(call) == calls && std::chrono::steady_clock::now() < deadline)
    rig.io.run_one_for(std::chrono::milliseconds(5));
  // Every call passes its gate once.
  ASSERT_TRUE(gate.waitForArrival(static_cast<int>(rig.desktop.callCount(call))));
}

void holdInContent(Rig& rig) { startAndHoldIn(rig, rig.desktop.shareableGate, "shareableContent"); }
void holdInCapture(Rig& rig) { startAndHoldIn(rig, rig.desktop.captureGate, "captureImage"); }

TEST(Suspension, CancelWhileReadingTheContentEndsTheScreenshot) {
  Rig rig;
  ready(rig);
  ASSERT_NE(rig.screenshot(), "");
  const size_t before = rig.responses().size();
  holdInContent(rig);
  rig.post(R"({"id":8,"op":"cancel"})");
  auto lines = rig.waitFor(before + 1);
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines[before], R"({"id":8,"result":{"cancelled":true}})");
  rig.desktop.shareableGate.open();
  lines = rig.waitFor(before + 2);
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before + 1], R"({"error":"cancelled","id":7})");
  EXPECT_FALSE(rig.helper.latestCapture());
  // No image was asked for after the wait.
  EXPECT_EQ(rig.desktop.callCount("captureImage"), 1u);
  EXPECT_EQ(rig.desktop.captures.size(), 1u);
}

TEST(Suspension, CancelWhileTheImageIsMadeDropsIt) {
  Rig rig;
  ready(rig);
  holdInCapture(rig);
  rig.post(R"({"id":8,"op":"cancel"})");
  auto lines = rig.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":8,"result":{"cancelled":true}})");
  rig.desktop.captureGate.open();
  lines = rig.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], R"({"error":"cancelled","id":7})");
  EXPECT_FALSE(rig.helper.latestCapture());
  EXPECT_EQ(rig.desktop.callCount("encodePng"), 0u);
}

TEST(Suspension, OtherRequestsAreBusyUntilTheScreenshotAnswers) {
  for (bool inContent : {true, false}) {
    Rig rig;
    ready(rig);
    Gate& gate = inContent ? rig.desktop.shareableGate : rig.desktop.captureGate;
    inContent ? holdInContent(rig) : holdInCapture(rig);
    rig.post(R"({"id":5,"op":"status"})");
    auto lines = rig.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"error":"busy","id":5})");
    EXPECT_TRUE(rig.helper.isBusy());
    rig.poll();
    EXPECT_TRUE(rig.helper.isBusy());
    EXPECT_EQ(rig.responses().size(), 1u);
    gate.open();
    lines = rig.waitFor(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "id"), "7");
    EXPECT_FALSE(field(lines[1], "result").empty()) << lines[1];
    EXPECT_FALSE(rig.helper.isBusy());
    // The status request was not performed.
    EXPECT_EQ(rig.desktop.callCount("screenCaptureAllowed"), 3u);
  }
}

TEST(Suspension, TheScreenshotResumesOnTheMainExecutor) {
  Rig rig;
  ready(rig);
  ASSERT_NE(rig.screenshot(), "");
  // Both inventories are taken right after a wait, on this (the main) thread.
  ASSERT_EQ(rig.desktop.windowListThreads.size(), 2u);
  for (auto id : rig.desktop.windowListThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Reading the keyboard focus asks other applications and may take up to its
// bound: it runs on the worker, lines are answered meanwhile, and a cancel
// that came in stops the keys before any goes out.
TEST(Suspension, WhileTheFocusIsReadLinesAreAnsweredAndACancelStopsTheKeys) {
  for (const std::string extra :
       {R"(,"op":"type_text","text":"hi")", R"(,"op":"press_key","key":"a")"}) {
    Rig rig;
    ready(rig);
    const std::string shot = rig.screenshot();
    ASSERT_FALSE(shot.empty());
    const size_t before = rig.responses().size();
    rig.desktop.focusGate.close();
    rig.post(R"({"id":7,"screenshotId":")" + shot + "\"" + extra + "}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.desktop.callCount("focusedElement") == 0 &&
           std::chrono::steady_clock::now() < deadline)
      rig.io.run_one_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(rig.desktop.focusGate.waitForArrival()) << extra;
    EXPECT_NE(rig.desktop.focusThreads.at(0), std::this_thread::get_id()) << extra;

    rig.post(R"({"id":8,"op":"status"})");
    rig.post(R"({"id":9,"op":"cancel"})");
    auto lines = rig.waitFor(before + 2);
    ASSERT_EQ(lines.size(), before + 2) << extra;
    EXPECT_EQ(lines[before], R"({"error":"busy","id":8})");
    EXPECT_EQ(lines[before + 1], R"({"id":9,"result":{"cancelled":true}})");

    rig.desktop.focusGate.open();
    lines = rig.waitFor(before + 3);
    ASSERT_EQ(lines.size(), before + 3) << extra;
    EXPECT_EQ(lines[before + 2], R"({"error":"cancelled","id":7})");
    EXPECT_TRUE(rig.desktop.events.empty()) << extra;
  }
}

}  // namespace
