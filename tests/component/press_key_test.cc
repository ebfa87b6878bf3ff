/*
 * Tests press_key from name to posted events. A key name, with modifiers given in the name or in
 * the list, becomes one key code and flag set, posted down then up in one batch. The tests cover
 * names that are refused, chords blocked on each desktop kind, and focus and key receiver checks
 * that stop the key. They also check the posted count in failure answers and suggestions for
 * unknown names.
 */
#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;

std::string keyLine(int id, const std::string& shot, const std::string& extra) {
  return action(id, "press_key", shot, extra);
}

// The key events posted, in order.
std::vector<KeyEvent> keys(Rig& rig) {
  std::vector<KeyEvent> out;
  for (const auto& e : rig.desktop.eventsOf(Kind::key)) out.push_back(e.key);
  return out;
}

}  // namespace

TEST(PressKey, PostsTheKeysCodeDownAndUpWithTheModifiersAsFlags) {
  struct Case {
    std::string extra;
    uint16_t code;
    uint64_t flags;
  };
  // Names are case-sensitive: "delete" is 51 and "Delete" is 117. Modifiers written into the name,
  // as in "ctrl+s", become the same flags as the list form.
  const std::vector<Case> cases = {
      {R"(,"key":"return")", 36, 0},
      {R"(,"key":"return","modifiers":["command","shift"])", 36, 0x120000},
      {R"(,"key":"a","modifiers":["control","option","shift"])", 0, 0xE0000},
      {R"(,"key":"pageDown","modifiers":[])", 121, 0},
      // The names hosts send map onto the keys they mean.
      {R"(,"key":"Return")", 36, 0},
      {R"(,"key":"Enter")", 36, 0},
      {R"(,"key":"ctrl+s")", 1, kFlagControl},
      {R"(,"key":"ctrl+shift+Tab")", 48, kFlagControl | kFlagShift},
      {R"(,"key":"Page_Up")", 116, 0},
      {R"(,"key":"ArrowLeft","modifiers":["shift"])", 123, kFlagShift},
      // The helper's own "delete" deletes backwards; the keysym and browser
      // "Delete" is forward delete.
      {R"(,"key":"delete")", 51, 0},
      {R"(,"key":"BackSpace")", 51, 0},
      {R"(,"key":"Delete")", 117, 0},
      {R"(,"key":"F1")", 122, 0},
      {R"(,"key":"f12","modifiers":["shift"])", 111, kFlagShift},
      {R"(,"key":"Insert")", 114, 0},
      {R"(,"key":"grave")", 50, 0},
      {R"(,"key":"\\")", 42, 0},
      {R"(,"key":" ")", 49, 0},
  };
  // One rig serves every case: each success returns a new id, which becomes the next request's
  // screenshot.
  Rig rig;
  std::string shot = readyDesktop(rig);
  for (const auto& c : cases) {
    rig.desktop.events.clear();
    const std::string response = rig.request(keyLine(1, shot, c.extra));
    // Each case expects a down and an up event with the same code and flags and no text.
    EXPECT_EQ(keys(rig),
              (std::vector<KeyEvent>{{c.code, true, c.flags, u""}, {c.code, false, c.flags, u""}}))
        << c.extra;
    const auto posted = rig.desktop.eventsOf(Kind::key);
    ASSERT_EQ(posted.size(), 2u);
    // Both events share one batch.
    EXPECT_EQ(posted[0].batch, posted[1].batch);
    const std::string next = resultString(response, "screenshotId");
    ASSERT_FALSE(next.empty()) << response;
    EXPECT_NE(next, shot);
    EXPECT_EQ(resultString(response, "app"), "com.example.notes");
    shot = next;
  }
  // An id that never came from a screenshot is answered as stale.
  EXPECT_EQ(rig.request(keyLine(2, "stale-id", R"(,"key":"return")")),
            R"({"error":"stale_screenshot","id":2})");
}

TEST(PressKey, ValidatesTheKeyThenTheModifiersThenTheChord) {
  struct Case {
    std::string extra;
    std::string error;
  };
  // Unknown names, including wrong capitals, an unknown modifier and empty parts around "+", give
  // invalid_request. All four modifiers, a repeated modifier, an uppercase modifier in the list,
  // fn and the listed chords give key_blocked.
  const std::vector<Case> cases = {
      {"", "invalid_request"},
      {R"(,"key":"RETURN")", "invalid_request"},
      {R"(,"key":"PageUP")", "invalid_request"},
      {R"(,"key":"F13","modifiers":["hyper","hyper","a","b"])", "invalid_request"},
      {R"(,"key":"hyper+a")", "invalid_request"},
      {R"(,"key":"ctrl+")", "invalid_request"},
      {R"(,"key":"+")", "invalid_request"},
      {R"(,"key":"a","modifiers":["shift","option","control","command"])", "key_blocked"},
      {R"(,"key":"a","modifiers":["shift","shift"])", "key_blocked"},
      {R"(,"key":"a","modifiers":["SHIFT"])", "key_blocked"},
      // A modifier in the name and in the list is a repeat.
      {R"(,"key":"ctrl+s","modifiers":["control"])", "key_blocked"},
      // Every spelling of a blocked chord is blocked.
      {R"(,"key":"cmd+Tab")", "key_blocked"},
      {R"(,"key":"Control+space")", "key_blocked"},
      {R"(,"key":"space","modifiers":["ctrl"])", "key_blocked"},
      {R"(,"key":"a","modifiers":["fn"])", "key_blocked"},
      {R"(,"key":"tab","modifiers":["command"])", "key_blocked"},
      {R"(,"key":"q","modifiers":["command","shift"])", "key_blocked"},
      {R"(,"key":"space","modifiers":["control"])", "key_blocked"},
  };
  Rig rig;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  for (const auto& c : cases) {
    // Each case takes a new screenshot before its request.
    const std::string shot = rig.screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(errorOf(rig.request(keyLine(1, shot, c.extra))), c.error) << c.extra;
  }
  EXPECT_TRUE(rig.desktop.events.empty());
  // focusedElement never ran: all these refusals come before the focus check.
  EXPECT_EQ(rig.desktop.callCount("focusedElement"), 0u);  // refused before the focus check
}

TEST(PressKey, OnX11TheDesktopsOwnChordsAreBlockedToo) {
  Rig rig;
  // With the Linux desktop kind, more chords are blocked than on the standard desktop.
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  for (const std::string extra : {R"(,"key":"c","modifiers":["command"])",
                                  R"(,"key":"left","modifiers":["control","option"])",
                                  R"(,"key":"tab","modifiers":["option"])",
                                  R"(,"key":"right","modifiers":["shift","option"])",
                                  R"(,"key":"escape","modifiers":["control","shift"])",
                                  // Consoles, closing and moving windows, workspaces.
                                  R"(,"key":"ctrl+alt+F2")", R"(,"key":"alt+F4")",
                                  R"(,"key":"F7","modifiers":["alt"])", R"(,"key":"ctrl+F1")",
                                  R"(,"key":"super+a")", R"(,"key":"Meta+ArrowLeft")"}) {
    const std::string shot = rig.screenshot();
    EXPECT_EQ(errorOf(rig.request(keyLine(1, shot, extra))), "key_blocked") << extra;
  }
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(PressKey, FocusIsCheckedBeforeTheKeyIsPosted) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.focus = FocusedElement{true, 42, true, true};
  EXPECT_EQ(errorOf(rig.request(keyLine(1, shot, R"(,"key":"return")"))), "secure_field");
  EXPECT_TRUE(rig.desktop.events.empty());
}

// receiverScript gives the receiver's successive answers. A true third field means another client
// holds the keyboard. In the last case the first answer passes and the next one, at posting, finds
// pid 77.
TEST(PressKey, TheKeyGoesOnlyToAReceiverOfTheTargetProcess) {
  struct Case {
    const char* name;
    std::vector<std::optional<KeyReceiver>> script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a foreign window under the pointer", {KeyReceiver{99, 77}}, "focus_elsewhere"},
      {"nothing receives keys", {std::nullopt}, "focus_unknown"},
      {"another client holds the keyboard", {KeyReceiver{10, 42, true}}, "focus_elsewhere"},
      {"focus moves before the key", {KeyReceiver{10, 42}, KeyReceiver{99, 77}}, "focus_elsewhere"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.receiverScript = c.script;
    EXPECT_EQ(errorOf(rig.request(keyLine(1, shot, R"(,"key":"return")"))), c.error) << c.name;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.name;
  }
}

TEST(PressKey, KeyEventsThatCannotBeMadeAreRefused) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // When events cannot be made, the answer still reports zero keys posted.
  rig.desktop.eventsFail = true;
  EXPECT_EQ(rig.request(keyLine(1, shot, R"(,"key":"return")")),
            R"({"error":"event_unavailable","id":1,"posted":{"keys":0}})");
}

TEST(PressKey, AClickTierApplicationIsRefusedByTheOpeningCheck) {
  Rig rig;
  const std::string shot = readyDesktop(rig, "com.apple.Terminal");
  // "nope" is not a key, yet click_only is the answer: the click-tier check runs before the key is
  // validated.
  EXPECT_EQ(errorOf(rig.request(keyLine(1, shot, R"(,"key":"nope")"))), "click_only");
}

TEST(PressKey, AnUnknownKeyIsAnsweredWithTheClosestKnownNames) {
  struct Case {
    std::string extra;
    std::string answer;
  };
  // Three closest names are given, with ties in byte order, so "Return" comes before "return".
  // When the modifier is misspelt, only modifier names are suggested.
  const std::vector<Case> cases = {
      // Ties of the same distance come in byte order.
      {R"(,"key":"Retrun")", R"({"closest":["Return","return","Del"],"error":"invalid_request","id":1})"},
      // The modifier is what was misspelt.
      {R"(,"key":"ctl+c")", R"({"closest":["ctrl","Ctrl","cmd"],"error":"invalid_request","id":1})"},
      {R"(,"key":"F13")", R"({"closest":["F1","F10","F11"],"error":"invalid_request","id":1})"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    EXPECT_EQ(rig.request(keyLine(1, shot, c.extra)), c.answer) << c.extra;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.extra;
  }
}
