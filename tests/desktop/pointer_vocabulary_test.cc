// The hover, the drag, the middle and triple clicks and the key names hosts
// send, through the built binary, judged by what the probe and the other
// applications logged. The hover and the drag run with openbox (which holds
// a press before handing it on) and on a bare server.

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "intruder_process.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

// A probe that also logs the pointer's motion.
class PointerVocabulary : public PointerDelivery {
 public:
  static void SetUpTestSuite() { startWithMotion(true); }
  static void startWithMotion(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
    probe_ = startProbe(kProbeId, "Probe", 100, 80, 600, 400,
                        {"--log-motion", "yes", "--primary-file", primaryFile().string()});
    platform_ = makeX11Platform();
  }

  static std::filesystem::path primaryFile() {
    return DesktopSession::get()->dir() / "vocabulary-primary";
  }

  std::string act(const std::string& op, const std::string& shot, const std::string& fields) {
    return send(R"({"id":8,"op":")" + op + R"(","screenshotId":")" + shot + "\"," + fields + "}")
        ->error();
  }
  static std::string at(double x, double y) {
    return R"("x":)" + px(x) + R"(,"y":)" + px(y);
  }
};

}  // namespace

namespace {

void aMoveBringsThePointerToTheCheckedPixelOnly(PointerVocabulary& t) {
  const Rect f = t.probeWindow().second;
  const double x = f.minX() + 300, y = f.minY() + 250;
  // Two moves: wherever the pointer was before, the second one travels.
  ASSERT_EQ(t.act("move", t.shotId(), t.at(x - 100, y)), "");
  ASSERT_EQ(t.act("move", t.shotId(), t.at(x, y)), "");
  const std::vector<std::string> moved = t.probeLines("\"motion\"");
  ASSERT_FALSE(moved.empty());
  EXPECT_NE(moved.back().find("\"rootX\":" + std::to_string(int(x)) + ".00"), std::string::npos)
      << moved.back();
  EXPECT_TRUE(t.probeLines("\"press\"").empty()) << "a hover pressed nothing";

  // Over another application's window the pointer does not go at all.
  const std::string shot = t.shotId();
  Intruder cover({"--at", rect(x + 40, y - 50, 100, 100), "--override-redirect"});
  ASSERT_TRUE(cover.ready());
  t.seen_ = probeLog(*t.probe_).size();
  EXPECT_EQ(t.act("move", shot, t.at(x + 90, y)), "covered_window");
  EXPECT_TRUE(t.probeLines("\"motion\"").empty());
}

}  // namespace

TEST_F(PointerVocabulary, MiddleAndTripleClicksArriveAsSuch) {
  const Rect f = probeWindow().second;
  const double x = f.minX() + 300, y = f.minY() + 250;
  // A middle click pastes: the probe's own plain text may be pasted.
  std::ofstream(primaryFile(), std::ios::trunc) << "plain";
  ASSERT_EQ(::kill(probe_->pid, SIGUSR1), 0);
  ASSERT_NE(waitForLog(*probe_, {"\"primary\""}), "");
  ASSERT_EQ(act("click", shotId(), at(x, y) + R"(,"button":"middle")"), "");
  std::vector<std::string> presses = probeLines("\"press\"");
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_NE(presses[0].find("\"button\":2"), std::string::npos) << presses[0];

  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(act("click", shotId(), at(x, y) + R"(,"count":3)"), "");
  presses = probeLines("\"press\"");
  EXPECT_EQ(presses.size(), 3u);
  for (const std::string& p : presses) EXPECT_NE(p.find("\"button\":1"), std::string::npos) << p;
}

// A middle click pastes the primary selection: into a terminal, that runs
// what was selected. A terminal is clicked with the left button only.
TEST_F(PointerVocabulary, AMiddleClickIntoATerminalIsRefusedAndNothingArrives) {
  std::optional<Probe> terminal =
      startProbe("org.gnome.Terminal", "Terminal", 900, 500, 400, 300);
  ASSERT_TRUE(terminal);
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":["org.gnome.Terminal"]})")->error(), "");
  std::unique_ptr<Response> shot = send(R"({"id":2,"op":"activate_app","app":"org.gnome.Terminal"})");
  ASSERT_EQ(shot->error(), "");
  const std::string id = shot->text("screenshotId").value_or("");
  EXPECT_EQ(act("click", id, at(1100, 650) + R"(,"button":"middle")"), "click_only");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*terminal))
    EXPECT_EQ(line.find("\"button\""), std::string::npos) << line;
  DesktopSession::get()->stop(terminal->pid);
}

// The names hosts send reach the application as the keys they mean; a
// window manager's chord under any spelling is refused before it is sent.
TEST_F(PointerVocabulary, KeyNamesArriveAsTheKeysTheyName) {
  const Rect f = probeWindow().second;
  // The probe's text entry, so that keys have a focused field to go to.
  ASSERT_EQ(act("click", shotId(), at(f.minX() + 300, f.minY() + 20)), "");
  struct Case {
    std::string key;
    std::string name;  // as the probe's toolkit names the key it received
  };
  const std::vector<Case> cases = {{"F5", "F5"},          {"Insert", "Insert"},
                                   {"grave", "grave"},    {"\\\\", "backslash"},
                                   {"Page_Up", "Page_Up"}, {"ArrowLeft", "Left"},
                                   {"Delete", "Delete"},  {"delete", "BackSpace"}};
  for (const Case& c : cases) {
    seen_ = probeLog(*probe_).size();
    ASSERT_EQ(act("press_key", shotId(), R"("key":")" + c.key + "\""), "") << c.key;
    const std::vector<std::string> keys = probeLines("\"key\"");
    ASSERT_EQ(keys.size(), 1u) << c.key;
    EXPECT_NE(keys[0].find("\"name\":\"" + c.name + "\""), std::string::npos) << keys[0];
  }
  seen_ = probeLog(*probe_).size();
  for (const std::string key : {"alt+F4", "ctrl+alt+F1", "super+d"})
    EXPECT_EQ(act("press_key", shotId(), R"("key":")" + key + "\""), "key_blocked") << key;
  EXPECT_TRUE(probeLines("\"key\"").empty());
}

namespace {

// The press, the way and the release as the probe received them; a drag
// that would pass or drop onto another application's window presses
// nothing at all.
void aDragTravelsTheWayAndADropElsewhereIsRefusedBeforeThePress(PointerVocabulary& t) {
  const Rect f = t.probeWindow().second;
  const double x = f.minX() + 100, y = f.minY() + 250, toX = f.minX() + 400;
  const std::string way = t.at(x, y) + R"(,"toX":)" + px(toX) + R"(,"toY":)" + px(y);
  ASSERT_EQ(t.act("drag", t.shotId(), way), "");
  const std::vector<std::string> buttons = t.probeLines("\"button\"");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_NE(buttons[0].find("\"kind\":\"press\""), std::string::npos) << buttons[0];
  EXPECT_NE(buttons[0].find("\"rootX\":" + std::to_string(int(x)) + ".00"), std::string::npos)
      << buttons[0];
  EXPECT_NE(buttons[1].find("\"kind\":\"release\""), std::string::npos) << buttons[1];
  EXPECT_NE(buttons[1].find("\"rootX\":" + std::to_string(int(toX)) + ".00"), std::string::npos)
      << buttons[1];
  // The way between, in steps: the probe saw the pointer travel.
  // (The toolkit may fold motions that come within one frame.)
  EXPECT_GE(t.probeLines("\"motion\"").size(), 5u);

  struct Case {
    const char* what;
    std::string cover;  // the intruder's rectangle
  };
  const std::vector<Case> cases = {
      {"a drop onto another application", rect(toX - 20, y - 20, 60, 60)},
      {"another application on the way", rect(x + 150, y - 20, 20, 60)},
  };
  for (const Case& c : cases) {
    const std::string shot = t.shotId();
    Intruder cover({"--at", c.cover, "--override-redirect"});
    ASSERT_TRUE(cover.ready()) << c.what;
    t.seen_ = probeLog(*t.probe_).size();
    EXPECT_EQ(t.act("drag", shot, way), "covered_window") << c.what;
    EXPECT_TRUE(t.probeLines("\"button\"").empty()) << c.what;
    for (const std::string& line : cover.received()) ADD_FAILURE() << c.what << ": " << line;
  }
}

}  // namespace

class PointerVocabularyOnABareServer : public PointerVocabulary {
 public:
  static void SetUpTestSuite() { startWithMotion(false); }
};

TEST_F(PointerVocabulary, AMoveBringsThePointerToTheCheckedPixelOnly) {
  aMoveBringsThePointerToTheCheckedPixelOnly(*this);
}
TEST_F(PointerVocabularyOnABareServer, AMoveBringsThePointerToTheCheckedPixelOnly) {
  aMoveBringsThePointerToTheCheckedPixelOnly(*this);
}
TEST_F(PointerVocabulary, ADragTravelsTheWayAndADropElsewhereIsRefusedBeforeThePress) {
  aDragTravelsTheWayAndADropElsewhereIsRefusedBeforeThePress(*this);
}
TEST_F(PointerVocabularyOnABareServer, ADragTravelsTheWayAndADropElsewhereIsRefusedBeforeThePress) {
  aDragTravelsTheWayAndADropElsewhereIsRefusedBeforeThePress(*this);
}
