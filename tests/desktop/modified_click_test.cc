// Clicks with modifier keys held, through the built binary, judged by what
// the probe logged: the state its button events carried, the keys it got,
// and the keyboard the server was left with. Refused ones leave nothing in
// any application's log.

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "intruder_process.h"
#include "platform/x11/xkb_locks.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

// Control_L on Xvfb's us layout.
constexpr uint8_t kControlL = 37;

// The core state bits of an X event.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kMod4 = 0x40, kButton1 = 0x100;

// The test's own connection, as a user's: locks a modifier, focuses a
// window, reads which modifiers the server has down.
class Session {
 public:
  Session() : c_(xcb_connect(nullptr, nullptr)) {
    xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                nullptr);
    device_ = static_cast<uint16_t>(xkb_x11_get_core_keyboard_device_id(c_));
  }
  ~Session() { xcb_disconnect(c_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  uint16_t modifiersDown() {
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root()), nullptr);
    const uint16_t mask = p ? p->mask & 0xff : 0xffff;
    std::free(p);
    return mask;
  }
  void lock(uint8_t modifiers) {
    xkbLockModifiers(c_, device_, 0xff, modifiers);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  void key(uint8_t code, bool down) {
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  void focus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_connection_t* c_;
  uint16_t device_ = 0;
};

class ModifiedClick : public PointerDelivery {
 public:
  static void SetUpTestSuite() { startSuite(true); }

  std::string modClick(const std::string& shot, double x, double y, const std::string& mods) {
    return send(R"({"id":8,"op":"click","screenshotId":")" + shot + R"(","x":)" + px(x) +
                R"(,"y":)" + px(y) + R"(,"modifiers":)" + mods + "}")
        ->error();
  }
  // A point on the probe's canvas, away from its widgets.
  std::pair<double, double> canvas() {
    const Rect f = probeWindow().second;
    return {f.minX() + 300, f.minY() + 250};
  }
};

std::string stateOf(uint16_t state) { return "\"state\":" + std::to_string(state) + "}"; }

}  // namespace

// The press carries exactly the modifiers asked for (a locked Caps Lock is
// lifted for it and comes back), and afterwards none is left down.
TEST_F(ModifiedClick, ArrivesWithExactlyThatStateAndLeavesNothingDown) {
  auto [x, y] = canvas();
  struct Case {
    std::string modifiers;
    uint16_t state;
    uint8_t locked;  // the user's locked modifiers, back after the click
  };
  const std::vector<Case> cases = {{R"(["shift"])", kShift, 0},
                                   {R"(["control"])", kControl, 0},
                                   {R"(["ctrl","Shift_L"])", kShift | kControl, 0},
                                   {R"(["command"])", kMod4, 0},
                                   {R"(["shift"])", kShift, kLock}};
  Session user;
  for (const Case& c : cases) {
    user.lock(c.locked);
    seen_ = probeLog(*probe_).size();
    ASSERT_EQ(modClick(shotId(), x, y, c.modifiers), "") << c.modifiers;
    const std::vector<std::string> buttons = probeLines("\"button\"");
    ASSERT_EQ(buttons.size(), 2u) << c.modifiers;
    EXPECT_NE(buttons[0].find(stateOf(c.state)), std::string::npos) << buttons[0];
    EXPECT_NE(buttons[1].find(stateOf(c.state | kButton1)), std::string::npos) << buttons[1];
    EXPECT_EQ(user.modifiersDown(), c.locked) << c.modifiers;
    user.lock(0);
  }
  // A double click: each click holds the keys on its own, and the focus is
  // read again between them, still within the toolkit's double-click time.
  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(modClick(shotId(), x, y, R"(["shift"],"count":2)"), "");
  const std::vector<std::string> doubled = probeLines("\"double\"");
  ASSERT_EQ(doubled.size(), 1u);
  EXPECT_NE(doubled[0].find(stateOf(kShift)), std::string::npos) << doubled[0];
  EXPECT_EQ(user.modifiersDown(), 0);
  // A plain click after them carries nothing.
  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(click(shotId(), x, y), "");
  const std::vector<std::string> plain = probeLines("\"press\"");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(plain[0].find(stateOf(0)), std::string::npos) << plain[0];
}

// openbox binds Alt with the left button on the frames it draws (a drag
// moves the window): such a click would go to it, not to the application.
// A bad list is refused as press_key refuses it. Nothing reaches the probe.
TEST_F(ModifiedClick, ABoundCombinationOrABadListIsRefusedWithNothingReceived) {
  auto [x, y] = canvas();
  const Rect before = probeWindow().second;
  const std::vector<std::string> lists = {R"(["option"])",          R"(["alt"])",
                                          R"(["shift","shift"])",   R"(["shift","Shift_L"])",
                                          R"(["hyper"])",           R"([""])",
                                          R"(["shift","control","option","command"])"};
  for (const std::string& mods : lists) {
    seen_ = probeLog(*probe_).size();
    EXPECT_EQ(modClick(shotId(), x, y, mods), "key_blocked") << mods;
    for (const std::string& line : probeLines("\"event\"")) {
      EXPECT_EQ(line.find("\"button\""), std::string::npos) << mods << ": " << line;
      EXPECT_EQ(line.find("\"key\""), std::string::npos) << mods << ": " << line;
    }
  }
  EXPECT_EQ(Session().modifiersDown(), 0);
  EXPECT_EQ(probeWindow().second, before) << "the window manager moved the window";

  // Control held down by something else would ride along with the shift:
  // refused, as a key press is, with no button and no shift sent.
  Session other;
  other.key(kControlL, true);
  seen_ = probeLog(*probe_).size();
  EXPECT_EQ(modClick(shotId(), x, y, R"(["shift"])"), "key_blocked");
  other.key(kControlL, false);
  EXPECT_TRUE(probeLines("\"button\"").empty());
  EXPECT_TRUE(probeLines("Shift").empty());
}

// The modifiers are keys: a click-tier application takes none, and keys
// that would go to another application's window are not sent.
TEST_F(ModifiedClick, ClickTierOrFocusElsewhereIsRefusedWithNothingReceived) {
  auto [x, y] = canvas();
  std::optional<Probe> terminal = startProbe("org.gnome.Terminal", "Terminal", 900, 500, 400, 300);
  ASSERT_TRUE(terminal);
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":["org.gnome.Terminal"]})")->error(), "");
  std::unique_ptr<Response> shot = send(R"({"id":2,"op":"activate_app","app":"org.gnome.Terminal"})");
  ASSERT_EQ(shot->error(), "");
  EXPECT_EQ(modClick(shot->text("screenshotId").value_or(""), 1100, 650, R"(["shift"])"),
            "click_only");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*terminal)) {
    EXPECT_EQ(line.find("\"button\""), std::string::npos) << line;
    EXPECT_EQ(line.find("\"key\""), std::string::npos) << line;
  }
  DesktopSession::get()->stop(terminal->pid);

  // Another client's window, left unmanaged, takes the keyboard focus.
  // openbox then marks no window active, so the refusal may come from the
  // frontmost check before the focus is read; either way nothing is sent.
  const std::string id = shotId();
  Intruder other({"--at", rect(1500, 900, 100, 100), "--override-redirect", "--keys"});
  ASSERT_TRUE(other.ready());
  xcb_window_t otherWindow = 0;
  if (std::optional<std::vector<WindowRecord>> list = platform_->windowList())
    for (const WindowRecord& r : *list)
      if (r.bounds && r.bounds->minX() == 1500 && r.bounds->minY() == 900 && r.number)
        otherWindow = static_cast<xcb_window_t>(*r.number);
  ASSERT_NE(otherWindow, 0u);
  Session().focus(otherWindow);
  seen_ = probeLog(*probe_).size();
  const std::string refused = modClick(id, x, y, R"(["shift"])");
  EXPECT_TRUE(refused == "focus_elsewhere" || refused == "focus_unknown" ||
              refused == "app_not_frontmost")
      << refused;
  EXPECT_TRUE(probeLines("\"button\"").empty());
  EXPECT_TRUE(probeLines("\"key\"").empty());
  for (const std::string& line : other.received()) ADD_FAILURE() << line;
}

// A binding of the button with exactly those modifiers, made by another
// client on root (as a hotkey daemon does), takes the press: refused before
// any key goes down. Another combination is free and lands.
TEST_F(ModifiedClick, AnotherClientsBindingOfTheCombinationRefuses) {
  auto [x, y] = canvas();
  Intruder binder({"--at", "1800,1000,20,20", "--override-redirect", "--bind-button", "1",
                   "--bind-button-modifiers", std::to_string(kShift)});
  ASSERT_TRUE(binder.ready());
  seen_ = probeLog(*probe_).size();
  EXPECT_EQ(modClick(shotId(), x, y, R"(["shift"])"), "key_blocked");
  for (const std::string& line : binder.received()) ADD_FAILURE() << line;
  EXPECT_TRUE(probeLines("\"button\"").empty());
  EXPECT_TRUE(probeLines("\"key\"").empty());
  EXPECT_EQ(modClick(shotId(), x, y, R"(["control"])"), "");
  const std::vector<std::string> presses = probeLines("\"press\"");
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_NE(presses[0].find(stateOf(kControl)), std::string::npos) << presses[0];
}

// A pointer grab held for 4 ms of every 5 races each click. Run 60 times,
// so that a leak in one try of twenty would fail: the grabber gets no
// press, the probe one shift press per success, and no modifier is ever
// left down.
TEST_F(ModifiedClick, AFlickeringGrabGetsNoModifiedClick) {
  constexpr int kTries = 60;
  auto [x, y] = canvas();
  Intruder grabber({"--at", "1800,1000,20,20", "--override-redirect", "--grab-flicker"});
  ASSERT_TRUE(grabber.ready());
  seen_ = probeLog(*probe_).size();
  std::map<std::string, int> answers;
  std::string shot;
  for (int i = 0; i < kTries; ++i) {
    if (shot.empty()) shot = shotId();
    std::unique_ptr<Response> r =
        send(R"({"id":8,"op":"click","screenshotId":")" + shot + R"(","x":)" + px(x) +
             R"(,"y":)" + px(y) + R"(,"modifiers":["shift"]})");
    ++answers[r->error()];
    shot = r->text("screenshotId").value_or("");
  }
  std::string summary;
  for (const auto& [error, count] : answers)
    summary += (error.empty() ? "success" : error) + "=" + std::to_string(count) + " ";
  RecordProperty("answers", summary);
  for (const std::string& line : grabber.received()) ADD_FAILURE() << line;
  const std::vector<std::string> presses = probeLines("\"press\"");
  EXPECT_EQ(presses.size(), size_t(answers[""])) << summary;
  for (const std::string& p : presses) EXPECT_NE(p.find(stateOf(kShift)), std::string::npos) << p;
  for (const auto& [error, count] : answers)
    EXPECT_TRUE(error.empty() || error == "covered_window") << summary;
  EXPECT_EQ(Session().modifiersDown(), 0);
}
