// "click" with modifiers: the same list rules as press_key, the key checks
// before every click, and one posting call per click that carries the
// modifiers; a plain click touches none of it.

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;

// A click at the standard point, with extra fields appended.
std::string clickLine(const std::string& shot, const std::string& extra) {
  return action(1, "click", shot, R"(,"x":300,"y":300)" + extra);
}

}  // namespace

// Spellings such as "ctrl", "Shift_L" and "alt" map onto the same flags. A count of 2 gives two
// posting calls. A right button takes modifiers too.
TEST(ModifiedClick, EachClickIsOnePostingWithTheModifiersAsFlags) {
  struct Case {
    std::string extra;
    uint64_t flags;
    size_t clicks;
  };
  const std::vector<Case> cases = {
      {R"(,"modifiers":["shift"])", kFlagShift, 1},
      {R"(,"modifiers":["ctrl","Shift_L"])", kFlagControl | kFlagShift, 1},
      {R"(,"modifiers":["command","option","control"],"count":2)",
       kFlagCommand | kFlagOption | kFlagControl, 2},
      {R"(,"modifiers":["alt"],"button":"right")", kFlagOption, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    const std::string response = rig.request(clickLine(shot, c.extra));
    EXPECT_FALSE(resultString(response, "screenshotId").empty()) << c.extra << response;
    const auto posted = rig.desktop.eventsOf(Kind::mouse);
    // Each click is a press and a release, so 2 × clicks mouse events, each carrying the flags.
    ASSERT_EQ(posted.size(), 2 * c.clicks) << c.extra;
    for (const auto& e : posted) EXPECT_EQ(e.modifiers, c.flags) << c.extra;
    EXPECT_EQ(rig.desktop.callCount("postModifiedClick"), c.clicks) << c.extra;
    EXPECT_EQ(rig.desktop.callCount("postMouse"), 0u) << c.extra;
    // The focus is judged again before every click.
    EXPECT_EQ(rig.desktop.callCount("focusedElement"), c.clicks) << c.extra;
  }
}

// Absent or empty: today's click, with no key check at all.
TEST(ModifiedClick, AnEmptyListIsAPlainClick) {
  for (const std::string extra : {"", R"(,"modifiers":[])", R"(,"modifiers":null)"}) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    // The focus and receiver would refuse any key, yet the click goes through: with no modifiers
    // the focus is never asked.
    rig.desktop.focus = FocusedElement{true, 42, true, true};  // would refuse a key
    rig.desktop.receiver.reset();
    EXPECT_FALSE(resultString(rig.request(clickLine(shot, extra)), "screenshotId").empty())
        << extra;
    EXPECT_EQ(rig.desktop.callCount("postMouse"), 1u) << extra;
    EXPECT_EQ(rig.desktop.callCount("focusedElement"), 0u) << extra;
    for (const auto& e : rig.desktop.eventsOf(Kind::mouse)) EXPECT_EQ(e.modifiers, 0u);
  }
}

// Each case is the first refusal in the order of checks. Tier comes first, then the button, then
// the list (unknown name, one key in two spellings, all four keys), then the list before the
// point, then the focus checks. Nothing is posted in any of them.
TEST(ModifiedClick, RefusalsInOrderWithNothingPosted) {
  const FocusedElement ours{true, 42, true, false};
  struct Case {
    const char* what;
    std::string extra;
    std::string app = "com.example.notes";
    // These defaults are overridden by every case below, which lists all fields.
    FocusedElement focus = FocusedElement{true, 42, true, false};
    std::optional<KeyReceiver> receiver = KeyReceiver{10, 42};
    std::string error;
  };
  const std::vector<Case> cases = {
      {"click tier, before the list is read", R"(,"modifiers":["hyper"])", "com.apple.Terminal",
       ours, KeyReceiver{10, 42}, "click_only"},
      {"a bad button before the list", R"(,"modifiers":["hyper"],"button":"x")",
       "com.example.notes", ours, KeyReceiver{10, 42}, "invalid_request"},
      {"an unknown name", R"(,"modifiers":["hyper"])", "com.example.notes", ours,
       KeyReceiver{10, 42}, "key_blocked"},
      {"a repeat in two spellings", R"(,"modifiers":["ctrl","control"])", "com.example.notes",
       ours, KeyReceiver{10, 42}, "key_blocked"},
      {"four", R"(,"modifiers":["shift","control","option","command"])", "com.example.notes",
       ours, KeyReceiver{10, 42}, "key_blocked"},
      {"the list before the point", R"(,"modifiers":[""],"x":-1)", "com.example.notes", ours,
       KeyReceiver{10, 42}, "key_blocked"},
      {"a password field", R"(,"modifiers":["shift"])", "com.example.notes",
       FocusedElement{true, 42, true, true}, KeyReceiver{10, 42}, "secure_field"},
      {"a terminal", R"(,"modifiers":["shift"])", "com.example.notes",
       FocusedElement{true, 42, true, false, true}, KeyReceiver{10, 42}, "click_only"},
      {"focus in another process", R"(,"modifiers":["shift"])", "com.example.notes",
       FocusedElement{true, 77, true, false}, KeyReceiver{10, 42}, "focus_elsewhere"},
      {"keys would go to another process", R"(,"modifiers":["shift"])", "com.example.notes",
       ours, KeyReceiver{11, 77}, "focus_elsewhere"},
      {"no key receiver", R"(,"modifiers":["shift"])", "com.example.notes", ours, std::nullopt,
       "focus_unknown"},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig, c.app);
    ASSERT_FALSE(shot.empty()) << c.what;
    rig.desktop.focus = c.focus;
    rig.desktop.receiver = c.receiver;
    EXPECT_EQ(errorOf(rig.request(clickLine(shot, c.extra))), c.error) << c.what;
    // No event reaches the desktop, whichever check refused.
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
  }
}

// What the desktop answers at the last step, as the host hears it.
TEST(ModifiedClick, TheDesktopsRefusalsMapOntoTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(FakeDesktop&)> arrange;
    std::string error;
  };
  // "alt" is the option flag, so binding kFlagOption refuses it. Two different receivers in a row
  // mean the keys moved between checks. A desktop that cannot create events answers
  // event_unavailable.
  const std::vector<Case> cases = {
      {"a bound combination", [](FakeDesktop& d) { d.clicksBound.insert(kFlagOption); },
       "key_blocked"},
      {"keys that moved", [](FakeDesktop& d) { d.receiverScript = {KeyReceiver{10, 42}, KeyReceiver{11, 42}}; },
       "focus_elsewhere"},
      {"no events", [](FakeDesktop& d) { d.eventsFail = true; }, "event_unavailable"},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    c.arrange(rig.desktop);
    EXPECT_EQ(errorOf(rig.request(clickLine(shot, R"(,"modifiers":["alt"])"))), c.error) << c.what;
    // Even the desktop's own refusals leave no event recorded.
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
  }
}
