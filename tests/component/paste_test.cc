// A middle click pastes the primary selection: it is judged as typing (the
// focus and the element under the pointer) and by what it would paste, and
// posted by one call that holds the desktop to the selection read.

#include <gtest/gtest.h>

#include <algorithm>

#include "component/actions.h"

namespace {

// A middle-button click at screenshot point 300,300; extra is appended after the button field, so
// callers can add count or modifiers.
std::string middleLine(const std::string& shot, const std::string& extra = "") {
  return action(1, "click", shot, R"(,"x":300,"y":300,"button":"middle")" + extra);
}

// A selection whose holder answered (the first field; the unanswered case sets it false), held by
// pid with the given text; the trailing 5 is passed through unchanged.
PrimarySelection heldBy(std::optional<int32_t> pid, std::optional<std::string> text) {
  return PrimarySelection{true, pid, std::move(text), 5};
}

}  // namespace

// For one and for two clicks, each click posts its press and release through postPaste and never
// through postMouse. Each of the four reads runs once per click, because every click is judged
// again.
TEST(Paste, EachClickIsJudgedAndPostedAsOnePaste) {
  for (int64_t count : {1, 2}) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    const std::string extra = count == 2 ? R"(,"count":2)" : "";
    EXPECT_FALSE(resultString(rig.request(middleLine(shot, extra)), "screenshotId").empty());
    // Each click is two mouse events, a press and a release, so 2 * clicks events are expected.
    const auto clicks = static_cast<size_t>(count);
    EXPECT_EQ(mouseEvents(rig).size(), 2 * clicks);
    EXPECT_EQ(rig.desktop.callCount("postPaste"), clicks);
    EXPECT_EQ(rig.desktop.callCount("postMouse"), 0u);
    for (const char* read : {"focusedElement", "primarySelection", "elementAt", "keyReceiver"})
      EXPECT_EQ(rig.desktop.callCount(read), clicks) << read;
  }
}

// The typing check first, then what the selection holds, then where it
// lands, then where keys would go; the paste last.
TEST(Paste, ChecksRunInOrderBeforeThePaste) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // Clearing here drops the calls made while setting up the screenshot, so only the request's own
  // calls are ordered.
  rig.desktop.calls.clear();
  ASSERT_FALSE(resultString(rig.request(middleLine(shot)), "screenshotId").empty());
  std::vector<std::string> order;
  // Every other call is filtered out, leaving just the four reads and the paste, in the order they
  // ran.
  for (const std::string& call : rig.desktop.calls)
    if (call == "focusedElement" || call == "primarySelection" || call == "elementAt" ||
        call == "keyReceiver" || call == "postPaste")
      order.push_back(call);
  EXPECT_EQ(order, (std::vector<std::string>{"focusedElement", "primarySelection", "elementAt",
                                             "keyReceiver", "postPaste"}));
}

TEST(Paste, RefusalsWithNothingPosted) {
  // Pid 42 is treated as the captured application's process and 77 as another one. A true fourth
  // field marks a password field, which gives secure_field. A true fifth field marks a terminal,
  // which gives click_only.
  const FocusedElement ours{true, 42, true, false};
  const FocusedElement password{true, 42, true, true};
  const FocusedElement terminal{true, 42, true, false, true};
  const PrimarySelection own = heldBy(42, "hello");
  struct Case {
    const char* what;
    std::string extra = "";
    FocusedElement focus;
    PrimarySelection selection;
    FocusedElement under;
    // The default receiver is a window of the captured process. Most cases still name it, so each
    // row reads whole.
    std::optional<KeyReceiver> receiver = KeyReceiver{10, 42};
    std::string error;
  };
  // Where a case has two faults, the check order decides the code. A password focus together with
  // a foreign selection gives secure_field, because the focus is read first. A foreign selection
  // together with a password field under the pointer gives selection_unsafe, because the selection
  // is read before elementAt. Modifiers are refused as invalid_request before any read.
  const std::vector<Case> cases = {
      {"modifiers with a paste", R"(,"modifiers":["shift"])", ours, own, ours, KeyReceiver{10, 42},
       "invalid_request"},
      {"the focus in a password field", "", password, own, ours, KeyReceiver{10, 42},
       "secure_field"},
      {"the focus in a terminal", "", terminal, own, ours, KeyReceiver{10, 42}, "click_only"},
      {"the focus in another process", "", {true, 77, true, false}, own, ours,
       KeyReceiver{10, 42}, "focus_elsewhere"},
      {"a password field before a foreign selection", "", password, heldBy(77, "x"), ours,
       KeyReceiver{10, 42}, "secure_field"},
      {"another client's selection", "", ours, heldBy(77, "hello"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"nobody holds the selection", "", ours, heldBy(std::nullopt, std::nullopt), ours,
       KeyReceiver{10, 42}, "selection_unsafe"},
      {"a holder that did not answer", "", ours, PrimarySelection{false, 42, std::nullopt, 5}, ours,
       KeyReceiver{10, 42}, "selection_unsafe"},
      {"no text, or too much of it", "", ours, heldBy(42, std::nullopt), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"a line feed", "", ours, heldBy(42, "touch FILE\n"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"a carriage return", "", ours, heldBy(42, "ls\r"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"a tab", "", ours, heldBy(42, "alice\thunter2"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"an escape", "", ours, heldBy(42, "a\x1b[201~"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"a line separator", "", ours, heldBy(42, "a\xE2\x80\xA8" "b"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"invalid UTF-8", "", ours, heldBy(42, "\xC3"), ours, KeyReceiver{10, 42},
       "selection_unsafe"},
      {"a foreign selection before a password field under the pointer", "", ours,
       heldBy(77, "x"), password, KeyReceiver{10, 42}, "selection_unsafe"},
      {"a password field under the pointer", "", ours, own, password, KeyReceiver{10, 42},
       "secure_field"},
      {"a terminal under the pointer", "", ours, own, terminal, KeyReceiver{10, 42},
       "click_only"},
      {"nothing readable under the pointer", "", ours, own, FocusedElement{}, KeyReceiver{10, 42},
       "focus_unknown"},
      {"roles under the pointer unknown", "", ours, own, {true, 42, false, false},
       KeyReceiver{10, 42}, "focus_unknown"},
      {"keys would go to another process", "", ours, own, ours, KeyReceiver{11, 77},
       "focus_elsewhere"},
      {"no key receiver", "", ours, own, ours, std::nullopt, "focus_unknown"},
  };
  // Each case starts from a fresh rig; the four fields are set after the screenshot, so only the
  // paste's own checks see them.
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.focus = c.focus;
    rig.desktop.selection = c.selection;
    rig.desktop.pointed = c.under;
    rig.desktop.receiver = c.receiver;
    EXPECT_EQ(errorOf(rig.request(middleLine(shot, c.extra))), c.error) << c.what;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
    // Every refusal happens before the paste call, so postPaste is never reached and no event is
    // recorded.
    EXPECT_EQ(rig.desktop.callCount("postPaste"), 0u) << c.what;
  }
}

// The empty string, multibyte UTF-8 and shell punctuation are all pasted. The refusals above turn
// on line breaks, tabs, escapes, the line separator and broken encoding, not on what the text
// says.
TEST(Paste, PlainTextOfTheApplicationsOwnIsPasted) {
  for (const std::string text : {"", "hello world", "caf\xC3\xA9 \xF0\x9F\x99\x82", "$(ls) ; rm"}) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.selection = heldBy(42, text);
    EXPECT_FALSE(resultString(rig.request(middleLine(shot)), "screenshotId").empty()) << text;
    EXPECT_EQ(mouseEvents(rig).size(), 2u) << text;
  }
}

// What the desktop finds as it posts, as the host hears it.
TEST(Paste, TheDesktopsRefusalsMapOntoTheirCodes) {
  // arrange changes the fake after the screenshot, so each code comes from what the desktop
  // reports while posting and not from the helper's reads.
  struct Case {
    const char* what;
    std::function<void(FakeDesktop&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another holder took the selection", [](FakeDesktop& d) { d.selectionHolder = 9; },
       "selection_unsafe"},
      {"the press would go elsewhere",
       [](FakeDesktop& d) { d.postingScript = {PointerReceiver{PointerReceiver::Kind::window, 77}}; },
       "covered_window"},
      {"no events", [](FakeDesktop& d) { d.eventsFail = true; }, "event_unavailable"},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    c.arrange(rig.desktop);
    EXPECT_EQ(errorOf(rig.request(middleLine(shot))), c.error) << c.what;
    EXPECT_TRUE(rig.desktop.events.empty()) << c.what;
  }
}

// The second click of a double click is judged afresh: the first may have
// changed the selection or moved the focus.
TEST(Paste, TheSecondClickIsJudgedAfresh) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  // The first read finds the captured process holding "hello" and the second finds pid 77. So the
  // first click pastes and the second is refused.
  rig.desktop.selectionScript = {heldBy(42, "hello"), heldBy(77, "hello")};
  EXPECT_EQ(errorOf(rig.request(middleLine(shot, R"(,"count":2)"))), "selection_unsafe");
  // Two events are only the first click's press and release.
  EXPECT_EQ(mouseEvents(rig).size(), 2u);
}
