// A pid, a window or a launch command can be borrowed: the captured
// application exits and another takes its pid, keys would land in a window
// the host never saw, an entry's command says nothing sure about what it
// starts. Each is refused before any event is posted or anything starts.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;

}  // namespace

TEST(BorrowedIdentity, AnotherProcessUnderTheCapturedPidGetsNoEvent) {
  struct Case {
    const char* name;
    std::string extra;  // the action's own fields
    std::string op;
  };
  const std::vector<Case> cases = {
      {"typing", R"(,"text":"secret")", "type_text"},
      {"a key", R"(,"key":"return")", "press_key"},
      {"a click", R"(,"x":300,"y":300)", "click"},
      {"a scroll", R"(,"x":300,"y":300,"direction":"down","amount":2)", "scroll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const std::string shot = readyDesktop(rig);
    ASSERT_FALSE(shot.empty());
    // Same pid, same window, same frontmost: only the start time tells.
    rig.desktop.starts[42] = 7;
    EXPECT_EQ(errorOf(rig.request(action(1, c.op, shot, c.extra))), "app_not_regular");
    EXPECT_TRUE(rig.desktop.events.empty());
  }
}

TEST(BorrowedIdentity, APidTakenOverWhileTheFocusIsReadGetsNoKey) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // The focus read is the longest wait before a key: the application is
  // replaced during it, and the new one answers as the old one did.
  rig.desktop.focusGate.close();
  rig.post(action(1, "type_text", shot, R"(,"text":"secret")"));
  for (int i = 0; i < 2000 && rig.desktop.callCount("focusedElement") == 0; ++i) {
    rig.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(rig.desktop.focusGate.waitForArrival());
  {
    std::lock_guard<std::recursive_mutex> hold(rig.desktop.lock);
    rig.desktop.starts[42] = 9;
  }
  rig.desktop.focusGate.open();
  // After the approval's and the screenshot's answers.
  const std::vector<std::string> answers = rig.waitFor(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(errorOf(answers.back()), "app_not_regular");
  EXPECT_TRUE(rig.desktop.eventsOf(Kind::key).empty());
}

TEST(BorrowedIdentity, AScreenshotOfAProcessReplacedMeanwhileIsNotRecorded) {
  Rig rig;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  rig.desktop.duringCapture = [](FakeDesktop& d) { d.starts[42] = 3; };
  EXPECT_EQ(errorOf(rig.request(R"({"id":1,"op":"screenshot","app":"com.example.notes"})")),
            "app_not_regular");
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
}

TEST(BorrowedIdentity, KeysGoOnlyIntoAWindowTheCaptureRecorded) {
  struct Case {
    const char* name;
    KeyReceiver receiver;
    const char* code;  // "" when the keys go out
  };
  const std::vector<Case> cases = {
      {"the captured window", KeyReceiver{10, 42, false, 10}, ""},
      {"a control inside the captured window", KeyReceiver{77, 42, false, 10}, ""},
      {"a window of the application opened after the capture", KeyReceiver{11, 42, false, 11},
       "window_changed"},
      {"a control of such a window", KeyReceiver{78, 42, false, 11}, "window_changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.receiver = c.receiver;
    EXPECT_EQ(errorOf(rig.request(action(1, "type_text", shot, R"(,"text":"abc")"))), c.code);
    EXPECT_EQ(rig.desktop.eventsOf(Kind::key).empty(), std::string(c.code) != "");
  }
}

TEST(BorrowedIdentity, AnEntryWhoseCommandCannotBeJudgedIsNotLaunched) {
  Rig rig;
  rig.standardDesktop();
  const std::string file = "/usr/share/applications/tool.desktop";
  rig.desktop.files["com.example.tool"] = file;
  rig.desktop.launches[file] = FakeApp{43, "com.example.tool", "Tool", true};
  rig.desktop.unjudged.insert(file);
  rig.approve({"com.example.tool"});
  EXPECT_EQ(errorOf(rig.request(R"({"id":1,"op":"activate_app","app":"com.example.tool"})")),
            "app_not_approved");
  EXPECT_EQ(rig.desktop.callCount("launch"), 0u);
}
