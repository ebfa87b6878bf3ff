// What an input operation's error answer says it had posted, and the
// answer of an action that closed the application's last window.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "component/actions.h"

namespace {

// A window of the captured process (42) and one of another process (77), used as the desktop's
// answers at posting time.
const PointerReceiver kOurs{PointerReceiver::Kind::window, 42};
const PointerReceiver kOther{PointerReceiver::Kind::window, 77};

// One request and the exact response line it must get. The whole line is compared, so the error
// code, the id and the posted counts must all match, in that key order.
struct Case {
  const char* name;
  std::string op;
  std::string fields;
  std::function<void(FakeDesktop&)> script;  // the desktop's part, set before the request
  std::string answer;                        // the whole response line
};

// Each case gets a fresh rig and screenshot; the script then changes the fake before the request
// is sent.
void expectAnswers(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    {
      // The desktop's lock is held while the script changes its fields. A recursive mutex lets the
      // same thread lock it again.
      std::lock_guard<std::recursive_mutex> hold(rig.desktop.lock);
      c.script(rig.desktop);
    }
    EXPECT_EQ(rig.request(action(1, c.op, shot, c.fields)), c.answer) << c.name;
  }
}

// The closing screenshot fails after everything went out.
void captureFails(FakeDesktop& d) { d.captureError = "the display went away"; }

}  // namespace

// typed counts UTF-16 units. In "ab" plus a surrogate pair plus "cd", a stop after 3 still types
// the whole pair: a is 1, b is 2 and the pair is 3 and 4, so the answer says 4. A refusal before
// any key omits posted altogether.
TEST(Posted, TypeTextCountsTheUnitsTypedFromTheStart) {
  expectAnswers({
      {"the receiver moves after five characters of the first chunk", "type_text",
       R"(,"text":"abcdefghijklmnopqrstuvwxyz")", [](FakeDesktop& d) { d.textStopsAfter = 5; },
       R"({"error":"focus_elsewhere","id":1,"posted":{"typed":5}})"},
      // A character beyond the basic plane is two units, typed whole.
      {"a surrogate pair before the stop", "type_text", R"(,"text":"ab\ud83d\ude42cd")",
       [](FakeDesktop& d) { d.textStopsAfter = 3; },
       R"({"error":"focus_elsewhere","id":1,"posted":{"typed":4}})"},
      {"the desktop's last check stops the first character", "type_text", R"(,"text":"abc")",
       [](FakeDesktop& d) { d.textStopsAfter = 0; },
       R"({"error":"focus_elsewhere","id":1,"posted":{"typed":0}})"},
      // "alice\t" went out; the tab moved the focus into a password field.
      {"the typing check of the second chunk", "type_text", R"(,"text":"alice\thunter2")",
       [](FakeDesktop& d) { d.focusScript = {{true, 42, true, false}, {true, 42, true, true}}; },
       R"({"error":"secure_field","id":1,"posted":{"typed":6}})"},
      {"a key taken by another client's binding", "type_text", R"(,"text":"abc")",
       [](FakeDesktop& d) { d.keysTaken = {0}; },
       R"({"error":"key_blocked","id":1,"posted":{"typed":0}})"},
      {"all of a 40-unit text, then the closing screenshot fails", "type_text",
       R"(,"text":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN")", captureFails,
       R"({"error":"desktop_action_failed","id":1,"posted":{"typed":40}})"},
      // Refused before any key was attempted: the answer as it always was.
      {"the first typing check", "type_text", R"(,"text":"abc")",
       [](FakeDesktop& d) { d.focus.secure = true; }, R"({"error":"secure_field","id":1})"},
  });
}

// keys is 0 when the key's code (36 for return) was taken and 1 once it went out. A chord blocked
// at validation has no posted field.
TEST(Posted, PressKeySaysWhetherTheKeyWentOut) {
  expectAnswers({
      {"a key taken by another client's binding", "press_key", R"(,"key":"return")",
       [](FakeDesktop& d) { d.keysTaken = {36}; },
       R"({"error":"key_blocked","id":1,"posted":{"keys":0}})"},
      {"the key went out, then the closing screenshot fails", "press_key", R"(,"key":"return")",
       captureFails, R"({"error":"desktop_action_failed","id":1,"posted":{"keys":1}})"},
      {"a blocked chord, judged before anything", "press_key", R"(,"key":"cmd+tab")",
       [](FakeDesktop&) {}, R"({"error":"key_blocked","id":1})"},
  });
}

// presses counts the presses the desktop accepted. With postingScript {kOurs, kOther}, the first
// press lands and the second is refused, so presses is 1 even though three were asked for.
TEST(Posted, ClicksCountThePressesThatWentOut) {
  expectAnswers({
      {"the desktop's check finds another process at the first press", "click",
       R"(,"x":300,"y":300)", [](FakeDesktop& d) { d.postingScript = {kOther}; },
       R"({"error":"covered_window","id":1,"posted":{"presses":0}})"},
      {"the second press of a triple click", "click", R"(,"x":300,"y":300,"count":3)",
       [](FakeDesktop& d) { d.postingScript = {kOurs, kOther}; },
       R"({"error":"covered_window","id":1,"posted":{"presses":1}})"},
      // The second click covered the point: the third click's own hit check refuses.
      {"the hit check before the third click", "click", R"(,"x":300,"y":300,"count":3)",
       [](FakeDesktop& d) {
         // The counter is shared through a shared_ptr, so every copy of the std::function counts
         // the same afterPost calls.
         auto clicks = std::make_shared<int>(0);
         d.afterPost = [clicks](FakeDesktop& desktop, const std::vector<PostedEvent>&) {
           // Only on the second call does the popup appear over the point. The third click's hit
           // check then refuses it, after two presses.
           if (++*clicks != 2) return;
           desktop.addApp(77, "com.example.popup", "Popup");
           desktop.windows.insert(desktop.windows.begin(),
                                  FakeWindow{30, 77, Rect{350, 350, 100, 100}});
         };
       },
       R"({"error":"covered_window","id":1,"posted":{"presses":2}})"},
      {"a double click, then the closing screenshot fails", "click",
       R"(,"x":300,"y":300,"count":2)", captureFails,
       R"({"error":"desktop_action_failed","id":1,"posted":{"presses":2}})"},
      {"a modified click another client bound", "click",
       R"(,"x":300,"y":300,"modifiers":["shift"])",
       [](FakeDesktop& d) { d.clicksBound = {kFlagShift}; },
       R"({"error":"key_blocked","id":1,"posted":{"presses":0}})"},
      {"the modifier keys of the second click would go elsewhere", "click",
       R"(,"x":300,"y":300,"count":2,"modifiers":["shift"])",
       [](FakeDesktop& d) {
         // Asked by the key receiver check and by the posting, per click.
         const KeyReceiver ours{10, 42};
         // Per click the receiver is asked twice, first by the check and then by the posting.
         // Click one gets ours twice. Click two passes its check with ours, and its posting finds
         // pid 77, so presses is 1.
         d.receiverScript = {ours, ours, ours, KeyReceiver{99, 77}};
       },
       R"({"error":"focus_elsewhere","id":1,"posted":{"presses":1}})"},
  });
}

// A drag reports 0 or 1 presses and a scroll reports the wheel lines, 0 or the full amount of 3. A
// move reports moved:true. A move refused by its hit check has no posted field.
TEST(Posted, DragsAndScrollsSayWhetherTheButtonOrWheelWentOut) {
  expectAnswers({
      {"the press of a drag refused", "drag", R"(,"x":300,"y":300,"toX":360,"toY":300)",
       [](FakeDesktop& d) { d.postingScript = {kOther}; },
       R"({"error":"covered_window","id":1,"posted":{"presses":0}})"},
      {"a drag let go early", "drag", R"(,"x":300,"y":300,"toX":360,"toY":300)",
       [](FakeDesktop& d) { d.postingScript = {kOurs, kOther}; },
       R"({"error":"covered_window","id":1,"posted":{"presses":1}})"},
      {"the wheel refused by the desktop's check", "scroll",
       R"(,"x":300,"y":300,"direction":"down","amount":3)",
       [](FakeDesktop& d) { d.postingScript = {kOther}; },
       R"({"error":"covered_window","id":1,"posted":{"lines":0}})"},
      {"a scroll, then the closing screenshot fails", "scroll",
       R"(,"x":300,"y":300,"direction":"down","amount":3)", captureFails,
       R"({"error":"desktop_action_failed","id":1,"posted":{"lines":3}})"},
      {"a move, then the closing screenshot fails", "move", R"(,"x":300,"y":300)", captureFails,
       R"({"error":"desktop_action_failed","id":1,"posted":{"moved":true}})"},
      {"a move refused by its hit check", "move", R"(,"x":300,"y":300)",
       [](FakeDesktop& d) { d.pointerTaker = kOther; }, R"({"error":"covered_window","id":1})"},
  });
}

TEST(NoWindowAfterAction, AnActionThatClosesTheLastWindowSucceedsWithoutAnImage) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // Return in a dialog: the application takes its window down.
  rig.desktop.afterPost = [](FakeDesktop& d, const std::vector<PostedEvent>&) {
    // Runs after the key is posted: every window of pid 42 is removed, so the closing capture
    // finds none.
    std::erase_if(d.windows, [](const FakeWindow& w) { return w.pid == 42; });
  };
  // With no window left the result has noWindow and no screenshot id.
  EXPECT_EQ(rig.request(action(1, "press_key", shot, R"(,"key":"return")")),
            R"({"id":1,"result":{"app":"com.example.notes","noWindow":true}})");
  // Both the key's down and up events went out before the window closed.
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::key).size(), 2u);
  // Nothing is left to act on; a screenshot of its own still says why.
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
  // No capture was kept, so the earlier screenshot id is stale.
  EXPECT_EQ(errorOf(rig.request(action(2, "click", shot, R"(,"x":300,"y":300)"))),
            "stale_screenshot");
  EXPECT_EQ(rig.request(R"({"id":3,"op":"screenshot","app":"com.example.notes"})"),
            R"({"error":"no_visible_window","id":3})");
}
