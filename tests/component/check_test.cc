/*
 * Tests the helper's gates both directly and through request lines. These are check (approval,
 * tier and permissions), typingAllowed (the asynchronous keyboard gate) and the desktop policy for
 * tiers, right clicks and blocked key chords. Table cases each get a fresh Rig. Refusals are read
 * as plain codes: refusalOf handles the synchronous calls, and typingRefusal spawns the gate
 * coroutine on the rig's io and steps it until it reports. The tables fix which refusal wins when
 * several apply at once.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "support/refusal_of.h"
#include "support/rig.h"

namespace {

const std::string kNotes = "com.example.notes";
const std::string kTerminal = "com.apple.Terminal";

// Returns error as a raw JSON value, so the codes keep their quotes, as the expectations show.
std::string screenshotError(Rig& rig, const std::string& app) {
  return field(rig.request(R"({"id":7,"op":"screenshot","app":")" + app + "\"}"), "error");
}

// Approval, then tier, then permissions, through a request line.
TEST(Check, RefusalsInOrderOfPrecedence) {
  const std::string kSettings = "com.apple.systempreferences";
  struct Case {
    const char* what;
    std::string app;
    std::vector<std::string> approved;
    bool screen, accessibility;
    std::string error;
  };
  // Approval wins over everything else. Capitals count as a different identifier, and a blocked
  // identifier in the set is still unapproved, whatever the permissions.
  const std::vector<Case> cases = {
      {"unapproved, permissions missing", kNotes, {}, false, false, "\"app_not_approved\""},
      {"approved with other capitals",
       kNotes,
       {"com.example.Notes"},
       true,
       true,
       "\"app_not_approved\""},
      {"blocked though in the set",
       kSettings,
       {kNotes, kSettings},
       false,
       false,
       "\"app_not_approved\""},
      {"screen permission missing", kNotes, {kNotes}, false, true, "\"permission_missing\""},
      {"accessibility permission missing", kNotes, {kNotes}, true, false, "\"permission_missing\""},
      {"both missing", kNotes, {kNotes}, false, false, "\"permission_missing\""},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.standardDesktop();
    // The blocked application is present with its own window, so its refusal cannot come from its
    // absence.
    rig.desktop.addApp(60, kSettings, "Settings");
    rig.desktop.addWindow(12, 60, Rect{0, 0, 300, 300});
    rig.grant(c.approved);
    rig.desktop.screenPermission = c.screen;
    rig.desktop.accessibilityPermission = c.accessibility;
    EXPECT_EQ(screenshotError(rig, c.app), c.error) << c.what;
  }
}

TEST(Check, ScreenPermissionMissingDoesNotAskForAccessibility) {
  Rig rig;
  rig.standardDesktop();
  rig.grant({kNotes});
  rig.desktop.screenPermission = false;
  EXPECT_EQ(screenshotError(rig, kNotes), "\"permission_missing\"");
  // Exactly one permission query: once screen permission is missing, the check stops before asking
  // for accessibility or listing shareable content.
  EXPECT_EQ(rig.desktop.callCount("screenCaptureAllowed"), 1u);
  EXPECT_EQ(rig.desktop.callCount("accessibilityTrusted"), 0u);
  EXPECT_EQ(rig.desktop.callCount("shareableContent"), 0u);
}

TEST(Check, CancelledComesFirst) {
  Rig rig;
  rig.standardDesktop();
  // The rig is cancelled before the call, so the answer is cancelled even for an unapproved
  // identifier, and no permission is queried.
  rig.cancellation.cancel();
  EXPECT_EQ(refusalOf([&] { rig.helper.check("not.approved", false); }), "cancelled");
  EXPECT_EQ(rig.desktop.callCount("screenCaptureAllowed"), 0u);
}

TEST(Check, ClickTierPassesForClicksAndRefusesFullAccess) {
  Rig rig;
  rig.standardDesktop(kTerminal);
  rig.grant({kTerminal});
  // The second argument asks for full access: false passes at click tier, and true is refused.
  EXPECT_EQ(refusalOf([&] { rig.helper.check(kTerminal, false); }), "");
  EXPECT_EQ(refusalOf([&] { rig.helper.check(kTerminal, true); }), "click_only");
  // The tier outranks missing permissions.
  rig.desktop.screenPermission = false;
  EXPECT_EQ(refusalOf([&] { rig.helper.check(kTerminal, true); }), "click_only");
  // Without a request for full access, the tier passes and the missing permission is reported
  // instead.
  EXPECT_EQ(refusalOf([&] { rig.helper.check(kTerminal, false); }), "permission_missing");
  // And approval outranks the tier.
  rig.grant({});
  EXPECT_EQ(refusalOf([&] { rig.helper.check(kTerminal, true); }), "app_not_approved");
  // A click-tier application can still be captured.
  rig.desktop.screenPermission = true;
  rig.grant({kTerminal});
  EXPECT_NE(rig.screenshot(kTerminal), "");
}

// Only the app and the pid are set; the other fields of the capture keep their defaults.
Capture captureOf(const std::string& app, int32_t pid) {
  Capture c;
  c.app = app;
  c.pid = pid;
  return c;
}

// Writes "" on success or the refusal's code, so an empty optional means the coroutine has not yet
// finished.
asio::awaitable<void> gateInto(Helper& helper, Capture capture, std::optional<std::string>& code) {
  try {
    co_await helper.typingAllowed(capture);
    code = "";
  } catch (const Refusal& refusal) {
    code = refusal.code();
  }
}

// Runs the keyboard gate to its end on the rig's executor: the refusal
// code, or "" when typing may go ahead.
std::string typingRefusal(Rig& rig, const Capture& capture) {
  std::optional<std::string> code;
  asio::co_spawn(rig.io, gateInto(rig.helper, capture, code), asio::detached);
  // Bounded at ten seconds: a gate that never finishes yields "no answer" instead of hanging the
  // test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!code && std::chrono::steady_clock::now() < deadline)
    rig.io.run_one_for(std::chrono::milliseconds(5));
  return code.value_or("no answer");
}

TEST(TypingAllowed, RefusalsInOrder) {
  struct Case {
    const char* what;
    std::function<void(FakeDesktop&)> change;
    std::string code;
  };
  // Cases follow the gate's order: screen permission, the process being present and regular, being
  // frontmost, then the focus. The case names read the FocusedElement positions as: focus read,
  // owner pid, role read, secure field, and a fifth flag for terminals.
  const std::vector<Case> cases = {
      {"all well", [](FakeDesktop&) {}, ""},
      {"no screen permission", [](FakeDesktop& d) { d.screenPermission = false; },
       "permission_missing"},
      {"gone", [](FakeDesktop& d) { d.apps.clear(); }, "app_not_regular"},
      {"not regular", [](FakeDesktop& d) { d.apps[0].regular = false; }, "app_not_regular"},
      {"not regular and not frontmost",
       [](FakeDesktop& d) {
         // Both faults at once: not being regular wins over pid 7 being frontmost.
         d.apps[0].regular = false;
         d.frontmost = 7;
       },
       "app_not_regular"},
      {"nothing frontmost", [](FakeDesktop& d) { d.frontmost.reset(); }, "app_not_frontmost"},
      {"other frontmost", [](FakeDesktop& d) { d.frontmost = 7; }, "app_not_frontmost"},
      {"focus unreadable", [](FakeDesktop& d) { d.focus = FocusedElement{}; }, "focus_unknown"},
      {"focus owner unreadable",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, std::nullopt, true, false};
       },
       "focus_unknown"},
      {"role unreadable, other process",
       [](FakeDesktop& d) {
         // With the role unreadable, a focus in another process is focus_unknown; with the role
         // readable, the next case gives focus_elsewhere.
         d.focus = FocusedElement{true, 7, false, false};
       },
       "focus_unknown"},
      {"floating panel of another process",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, 7, true, false};
       },
       "focus_elsewhere"},
      {"password field",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, 42, true, true};
       },
       "secure_field"},
      {"search field",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, 42, true, false};
       },
       ""},
      {"terminal inside the application (an editor's panel, say)",
       [](FakeDesktop& d) {
         // A terminal inside the captured pid gets click_only, but in another process the answer
         // is focus_elsewhere, so the owner is judged before the terminal flag.
         d.focus = FocusedElement{true, 42, true, false, true};
       },
       "click_only"},
      {"terminal of another process",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, 7, true, false, true};
       },
       "focus_elsewhere"},
      {"terminal whose role could not be read",
       [](FakeDesktop& d) {
         d.focus = FocusedElement{true, 42, false, false, false};
       },
       "focus_unknown"},
  };
  // Each case starts from the standard desktop, where notes at pid 42 passes every step, and then
  // applies one change.
  for (const auto& c : cases) {
    Rig rig;
    rig.standardDesktop();
    rig.grant({kNotes});
    c.change(rig.desktop);
    EXPECT_EQ(typingRefusal(rig, captureOf(kNotes, 42)), c.code) << c.what;
  }
}

TEST(TypingAllowed, AsksForFullAccessFirst) {
  Rig rig;
  rig.standardDesktop(kTerminal);
  rig.grant({kTerminal});
  // With no apps left, the answer would be app_not_regular. The tier still wins, and the focus is
  // never read.
  rig.desktop.apps.clear();
  EXPECT_EQ(typingRefusal(rig, captureOf(kTerminal, 42)), "click_only");
  EXPECT_EQ(rig.desktop.callCount("focusedElement"), 0u);
}

TEST(TypingAllowed, ReadsTheFocusOnlyAfterTheFrontCheck) {
  Rig rig;
  rig.standardDesktop();
  rig.grant({kNotes});
  // Pid 7 is frontmost, so the gate stops at the front check and never reads the focus.
  rig.desktop.frontmost = 7;
  EXPECT_EQ(typingRefusal(rig, captureOf(kNotes, 42)), "app_not_frontmost");
  EXPECT_EQ(rig.desktop.callCount("focusedElement"), 0u);
}

// On X11 the desktop's own identifiers and chords join the built-in ones.
TEST(DesktopPolicy, X11EntriesAreAddedNeverSubstituted) {
  struct Case {
    std::string id;
    std::string mac, x11;
  };
  // The same identifier is judged under both desktop kinds. The Linux kind adds entries that can
  // only lower a tier, so identifiers the built-in rules restrict stay restricted.
  const std::vector<Case> cases = {
      {"debian-xterm", "full", "click"},
      {"org.gnome.Terminal", "full", "click"},
      {"gnome-control-center", "full", "blocked"},
      {"org.keepassxc.KeePassXC", "full", "blocked"},
      {"com.apple.Terminal", "click", "click"},
      {"com.apple.systempreferences", "blocked", "blocked"},
      {"com.t3.chat", "blocked", "blocked"},
      {"org.gnome.TextEditor", "full", "full"},
  };
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.helper.tier(c.id), c.mac) << c.id;
    rig.desktop.kind = Desktop::linuxDesktop;
    EXPECT_EQ(rig.helper.tier(c.id), c.x11) << c.id;
    // Right clicks need the full tier; left clicks and clicks with no button named pass at every
    // tier, blocked included.
    EXPECT_EQ(rig.helper.clickAllowed(c.id, "right"), c.x11 == "full") << c.id;
    EXPECT_TRUE(rig.helper.clickAllowed(c.id, "left")) << c.id;
    EXPECT_TRUE(rig.helper.clickAllowed(c.id, std::nullopt)) << c.id;
  }
}

TEST(DesktopPolicy, X11ChordsAreAddedNeverSubstituted) {
  struct Case {
    std::string key;
    std::vector<std::string> modifiers;
    bool mac, x11;
  };
  // Chords blocked by the built-in rules stay blocked under X11, which adds its own; control+c and
  // a bare key are blocked under neither.
  const std::vector<Case> cases = {
      {"c", {"command"}, false, true},  {"f2", {"control", "option"}, false, true},
      {"tab", {"option"}, false, true}, {"escape", {"option"}, false, true},
      {"tab", {"command"}, true, true}, {"space", {"control"}, true, true},
      {"up", {"control"}, true, true},  {"c", {"control"}, false, false},
      // Alt+F4 closes the window on every X11 desktop.
      {"f4", {"option"}, false, true},  {"a", {}, false, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.helper.keyBlocked(c.key, c.modifiers), c.mac) << c.key;
    rig.desktop.kind = Desktop::linuxDesktop;
    EXPECT_EQ(rig.helper.keyBlocked(c.key, c.modifiers), c.x11) << c.key;
  }
}

TEST(DesktopPolicy, X11TiersReachTheChecks) {
  Rig rig;
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.standardDesktop("debian-xterm");
  rig.desktop.addApp(50, "gnome-control-center", "Settings");
  rig.desktop.addWindow(11, 50, Rect{0, 0, 300, 300});
  rig.grant({"debian-xterm", "gnome-control-center"});
  // Blocked under X11, so it counts as unapproved despite the grant.
  EXPECT_EQ(screenshotError(rig, "gnome-control-center"), "\"app_not_approved\"");
  EXPECT_EQ(refusalOf([&] { rig.helper.check("debian-xterm", true); }), "click_only");
  EXPECT_NE(rig.screenshot("debian-xterm"), "");
  // The same identifiers are plain applications on the built-in desktop.
  rig.desktop.kind = Desktop::builtInRulesOnly;
  EXPECT_EQ(refusalOf([&] { rig.helper.check("debian-xterm", true); }), "");
  EXPECT_NE(rig.screenshot("gnome-control-center"), "");
}

}  // namespace
