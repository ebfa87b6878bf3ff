// The first screenshot after a launch, and after an action that opens a
// window, waits (bounded) until the application's new windows have drawn;
// a cancel ends that wait at once.

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "actions/settle.h"
#include "component/actions.h"

using namespace std::chrono_literals;

namespace {

const std::string kEditor = "com.example.editor";

void installEditor(Rig& rig) {
  rig.standardDesktop();
  rig.desktop.files[kEditor] = "/usr/share/applications/editor.desktop";
  rig.desktop.launches["/usr/share/applications/editor.desktop"] =
      FakeApp{43, kEditor, "Editor", true};
  rig.desktop.addWindow(20, 43, Rect{300, 200, 600, 400});
  rig.approve({"com.example.notes", kEditor});
}

// The position of the first call of `name` among the port calls, or the end.
size_t firstCall(Rig& rig, const std::string& name) {
  auto& calls = rig.desktop.calls;
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), name) - calls.begin());
}

}  // namespace

TEST(FirstDraw, ALaunchWaitsForTheNewWindowWithinWhatIsLeftOfItsBound) {
  Rig rig;
  installEditor(rig);
  const std::string response = rig.request(R"({"id":1,"op":"activate_app","app":"com.example.editor"})");
  EXPECT_EQ(resultString(response, "app"), kEditor) << response;
  ASSERT_EQ(rig.desktop.drawnLimits.size(), 1u);
  EXPECT_GT(rig.desktop.drawnLimits[0], kLaunchLimit - 5s);
  EXPECT_LE(rig.desktop.drawnLimits[0], std::chrono::milliseconds(kLaunchLimit));
  // Marked before the launch, so the window it opens counts as new; waited
  // for before the capture; the mark ended.
  EXPECT_LT(firstCall(rig, "markWindows"), firstCall(rig, "launch"));
  EXPECT_LT(firstCall(rig, "awaitDrawn"), rig.desktop.calls.size());
  EXPECT_EQ(rig.desktop.captures.size(), 1u);
  EXPECT_GT(firstCall(rig, "endWindowsMark"), firstCall(rig, "awaitDrawn"));
  EXPECT_EQ(rig.desktop.callCount("markWindows"), rig.desktop.callCount("endWindowsMark"));
}

TEST(FirstDraw, ARunningApplicationIsNotWaitedFor) {
  Rig rig;
  installEditor(rig);
  rig.desktop.addApp(43, kEditor, "Editor");
  const std::string response = rig.request(R"({"id":1,"op":"activate_app","app":"com.example.editor"})");
  EXPECT_EQ(resultString(response, "app"), kEditor) << response;
  EXPECT_TRUE(rig.desktop.drawnLimits.empty());
}

// A window that never draws is captured as it is once the bound is up:
// the answer is a screenshot, not a failure.
TEST(FirstDraw, AnActionWaitsForItsNewWindowsAtMostTheDrawingBound) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.neverDrawn = true;
  const std::string response = rig.request(action(1, "press_key", shot, R"(,"key":"a")"));
  EXPECT_FALSE(resultString(response, "screenshotId").empty()) << response;
  EXPECT_EQ(rig.desktop.drawnLimits, std::vector<std::chrono::milliseconds>{kFirstDrawLimit});
  EXPECT_LT(firstCall(rig, "markWindows"), firstCall(rig, "awaitDrawn"));
}

TEST(FirstDraw, ARefusedActionEndsTheMarkToo) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // Another application takes the press as it is posted.
  rig.desktop.postingScript = {PointerReceiver{PointerReceiver::Kind::window, 99}};
  const std::string response = rig.request(action(1, "click", shot, R"(,"x":300,"y":300)"));
  EXPECT_EQ(errorOf(response), "covered_window") << response.substr(0, 200);
  EXPECT_EQ(rig.desktop.callCount("markWindows"), 1u);
  EXPECT_EQ(rig.desktop.callCount("markWindows"), rig.desktop.callCount("endWindowsMark"));
  EXPECT_TRUE(rig.desktop.drawnLimits.empty());
}

TEST(FirstDraw, ACancelEndsTheWaitAtOnce) {
  for (const bool launch : {true, false}) {
    Rig rig;
    std::string request = R"({"id":4,"op":"activate_app","app":"com.example.editor"})";
    if (launch)
      installEditor(rig);
    else
      request = action(4, "press_key", readyDesktop(rig), R"(,"key":"a")");
    rig.desktop.neverDrawn = true;
    rig.desktop.drawnWaitHolds = true;
    const size_t before = rig.responses().size();
    rig.post(request);
    for (int i = 0; i < 2000 && rig.desktop.callCount("awaitDrawn") == 0; ++i)
      rig.io.run_one_for(5ms);
    ASSERT_EQ(rig.desktop.callCount("awaitDrawn"), 1u) << launch;
    // The fake holds 10 s unless stopped; the rig gives up sooner.
    rig.post(R"({"id":5,"op":"cancel"})");
    const auto lines = rig.waitFor(before + 2);
    ASSERT_EQ(lines.size(), before + 2) << launch;
    EXPECT_EQ(lines[before], R"({"id":5,"result":{"cancelled":true}})") << launch;
    // The key had gone out before the wait: the refusal says so.
    EXPECT_EQ(lines[before + 1], launch ? R"({"error":"cancelled","id":4})"
                                        : R"({"error":"cancelled","id":4,"posted":{"keys":1}})")
        << launch;
  }
}
