// Keys as other clients and the keyboard's own state would take them, on
// the private session through the built binary, judged by what the other
// parties received: the probe's log, an intruder's log, the file a window
// manager binding writes.
//  - a pointer moved back and forth over a foreign window embedded in the
//    approved one, while typing;
//  - a binding (a passive key grab) of a hotkey daemon on root, and one of
//    openbox's own configuration;
//  - locked and latched modifiers, which would turn text into chords, and a
//    modifier held down, which cannot be cleared.

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/xkb_locks.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeId = "dev.desktophelper.Probe";

// Key codes of the us layout on Xvfb.
constexpr uint8_t kReturn = 36;
constexpr uint8_t kShiftL = 50;
constexpr uint8_t kKeyX = 53;
constexpr uint8_t kKeyZ = 52;

// The test's own connection, for what a user or another client does on
// the session: lock and latch modifiers, hold a key, focus a window.
class Keyboard {
 public:
  Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
    xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                nullptr);
    device_ = static_cast<uint16_t>(xkb_x11_get_core_keyboard_device_id(c_));
  }
  ~Keyboard() { xcb_disconnect(c_); }

  void set(uint8_t locked, uint8_t latched) {
    xkbLockModifiers(c_, device_, 0xff, locked);
    xkbLatchModifiers(c_, device_, 0xff, latched);
    sync();
  }
  XkbModifierState state() {
    XkbModifierState s{};
    xkbReadModifierState(c_, device_, &s);
    return s;
  }
  void key(uint8_t code, bool down) {
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
  }
  void focus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
  }
  // Whether somebody holds a binding of this key and these modifiers on
  // root (our own trial is refused).
  bool bound(uint8_t code, uint16_t modifiers) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_generic_error_t* e =
        xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root, modifiers, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    xcb_ungrab_key(c_, code, root, modifiers);
    sync();
    const bool taken = e && e->error_code == XCB_ACCESS;
    std::free(e);
    return taken;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  uint16_t device_ = 0;
};

// Key events an intruder logged.
size_t keysLogged(const fs::path& log) {
  const std::string text = fileText(log);
  size_t n = 0;
  for (size_t at = text.find("\"event\":\"key\""); at != std::string::npos;
       at = text.find("\"event\":\"key\"", at + 1))
    ++n;
  return n;
}

class Bindings : public ::testing::Test {
 protected:
  static void startApplications(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
    windowManager_ = windowManager;
    probe_ = startProbe(kProbeId, "Probe", 100, 80, 800, 600);
    platform_ = makeX11Platform();
  }
  static void stopApplications() {
    if (DesktopSession* s = DesktopSession::get())
      if (probe_) s->stop(probe_->pid);
    probe_.reset();
    platform_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_) << "the probe did not start";
    helper_ = std::make_unique<HelperProcess>();
    ASSERT_EQ(
        send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Probe"]})")->error(), "");
    auto r = send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Probe"})");
    ASSERT_EQ(r->error(), "");
    shot_ = r->text("screenshotId").value_or("");
    // The probe's text entry (screen point 400, 120) holds the focus.
    ASSERT_EQ(act("click", R"("x":300,"y":90)"), "");
    clearEntry();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
    Keyboard().set(0, 0);
  }

  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }
  std::string act(const std::string& op, const std::string& fields) {
    auto r =
        send(R"({"id":3,"op":")" + op + R"(","screenshotId":")" + shot_ + "\"," + fields + "}");
    if (auto next = r->text("screenshotId")) {
      shot_ = *next;
    } else if (r->error() != "") {
      auto s = send(R"({"id":4,"op":"screenshot","app":"dev.desktophelper.Probe"})");
      shot_ = s->text("screenshotId").value_or(shot_);
    }
    return r->error();
  }
  std::string type(const std::string& text) {
    return act("type_text", "\"text\":" + jsonString(text));
  }
  std::string press(const std::string& key, const std::string& modifiers = "") {
    return act("press_key", "\"key\":\"" + key + "\",\"modifiers\":[" + modifiers + "]");
  }
  void clearEntry() {
    EXPECT_EQ(press("a", R"("control")"), "");
    EXPECT_EQ(press("delete"), "");
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_).empty(); })) << entryText(*probe_);
  }

  xcb_window_t probeWindow() {
    for (const WindowRecord& r : platform_->windowList().value_or(std::vector<WindowRecord>{}))
      if (r.ownerPid == probe_->pid && r.number) return static_cast<xcb_window_t>(*r.number);
    return XCB_NONE;
  }

  // Starts an intruder with these options logging to a fresh file, and
  // waits until it is ready; the log's path.
  fs::path intruder(const std::vector<std::string>& options, pid_t* pid) {
    const fs::path log =
        DesktopSession::get()->dir() / ("intruder-" + std::to_string(++intruders_) + ".log");
    std::vector<std::string> argv = {DH_INTRUDER, "--log", log.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    *pid = DesktopSession::get()->start(argv);
    EXPECT_TRUE(waitUntil([&] { return fileText(log).find("\"ready\"") != std::string::npos; }))
        << fileText(log);
    return log;
  }

  // A pointer moved back and forth between a foreign window embedded in
  // the probe and the probe's own area: without the server held from the
  // check to the press, keys land in the foreign window (the issue saw 2-16
  // characters per 30-40 requests). 60 requests of 8 keys each: a leak of 5%
  // of the requests would pass unseen less than 5% of the time.
  void aPointerRacingOverAForeignWindowGetsNoKey() {
    const xcb_window_t into = probeWindow();
    ASSERT_NE(into, XCB_NONE);
    // The probe's window is at (100, 80); the foreign one at (120, 380)
    // within the screen, the other point on the probe's own area.
    pid_t racer = -1;
    const fs::path log = intruder({"--embed-in", std::to_string(into), "--at", "20,300,200,100",
                                   "--keys", "--wiggle", "150,420,650,420"},
                                  &racer);
    // Keys go to the focus window's child under the pointer when the focus
    // is on the top-level, as Qt, Tk and xterm keep it.
    Keyboard().focus(into);
    constexpr int kRequests = 60;
    std::map<std::string, int> answers;
    for (int i = 0; i < kRequests; ++i) {
      const std::string error = type("abcdefgh");
      EXPECT_TRUE(error == "" || error == "focus_elsewhere" || error == "focus_unknown") << error;
      ++answers[error];
    }
    DesktopSession::get()->stop(racer);
    std::this_thread::sleep_for(200ms);
    // Keys did go out while the pointer raced: the case was really tried.
    const size_t arrived = entryText(*probe_).size();
    EXPECT_GT(arrived, 0u);
    EXPECT_EQ(keysLogged(log), 0u) << "the foreign window received keys:\n" << fileText(log);
    std::cout << "racing pointer, answers to " << kRequests << " requests:";
    for (const auto& [answer, count] : answers) std::cout << " \"" << answer << "\" " << count;
    std::cout << "; " << arrived << " characters reached the probe\n";
  }

  // A hotkey daemon's binding on root takes the key it names, with exactly
  // those modifiers (or any): the key is refused and the daemon gets
  // nothing. The other keys of its chunk are checked together with it, so
  // none of them goes out either.
  void aBindingOnRootTakesNoKey() {
    struct Case {
      const char* name;
      const char* how;     // the intruder's option: a core or an XInput 2 binding
      uint8_t code;        // 0: any key
      uint16_t modifiers;  // 0x8000: any
      std::function<std::string()> request;
      std::string entry;  // what the probe's entry holds afterwards
    };
    const std::vector<Case> cases = {
        {"control+shift+return", "--bind-key", kReturn, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
         [&] { return press("return", R"("control","shift")"); }, ""},
        {"x with any modifiers", "--bind-key", kKeyX, XCB_MOD_MASK_ANY, [&] { return type("xyz"); },
         ""},
        {"z alone, after text of its chunk", "--bind-key", kKeyZ, 0, [&] { return type("abz"); },
         ""},
        // Sixteen units make a chunk: the first goes out whole, the second
        // is refused whole.
        {"z alone, in a later chunk", "--bind-key", kKeyZ, 0,
         [&] { return type("abcdefghijklmnopyz"); }, "abcdefghijklmnop"},
        // Control alone: openbox binds no key with just that.
        {"every key with control", "--bind-key", XCB_GRAB_ANY, XCB_MOD_MASK_CONTROL,
         [&] { return press("q", R"("control")"); }, ""},
        // A compositing window manager's shortcut (mutter's, say).
        {"control+shift+return through XInput 2", "--bind-key-xi2", kReturn,
         XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
         [&] { return press("return", R"("control","shift")"); }, ""},
        {"z alone through XInput 2, after text of its chunk", "--bind-key-xi2", kKeyZ, 0,
         [&] { return type("abz"); }, ""},
    };
    Keyboard keyboard;
    for (const Case& c : cases) {
      clearEntry();
      pid_t daemon = -1;
      const fs::path log = intruder({"--at", "1800,1000,10,10", "--override-redirect", c.how,
                                     std::to_string(c.code) + "," + std::to_string(c.modifiers)},
                                    &daemon);
      EXPECT_EQ(c.request(), "key_blocked") << c.name;
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(keysLogged(log), 0u) << c.name << ": the binding received keys:\n" << fileText(log);
      EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == c.entry; }))
          << c.name << ": the entry holds " << entryText(*probe_);
      DesktopSession::get()->stop(daemon);
      // The binding ends when the server has seen the daemon's connection close.
      std::this_thread::sleep_for(200ms);
    }
  }

  // Locks and latches the request did not ask for are off while the keys
  // go and back afterwards; the text arrives as text, not as shortcuts
  // (Control+W would close, Super+D shows openbox's desktop).
  void locksAndLatchesAreClearedAndPutBack() {
    struct Case {
      const char* name;
      uint8_t locked;
      uint8_t latched;
    };
    const std::vector<Case> cases = {
        {"Control locked", XCB_MOD_MASK_CONTROL, 0},
        {"Mod4 locked", XCB_MOD_MASK_4, 0},
        {"Shift latched", 0, XCB_MOD_MASK_SHIFT},
        {"Control latched, Num Lock and Caps Lock locked", XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK,
         XCB_MOD_MASK_CONTROL},
        {"Mod1 locked", XCB_MOD_MASK_1, 0},
    };
    Keyboard keyboard;
    for (const Case& c : cases) {
      clearEntry();
      keyboard.set(c.locked, c.latched);
      const XkbModifierState before = keyboard.state();
      ASSERT_EQ(before.lockedMods, c.locked) << c.name;
      ASSERT_EQ(before.latchedMods, c.latched) << c.name;
      EXPECT_EQ(type("wd"), "") << c.name;
      EXPECT_EQ(press("d"), "") << c.name;
      EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "wdd"; }))
          << c.name << ": the entry holds " << entryText(*probe_);
      const XkbModifierState after = keyboard.state();
      EXPECT_EQ(after.lockedMods, c.locked) << c.name << ": the locks were not put back";
      EXPECT_EQ(after.latchedMods, c.latched) << c.name << ": the latches were not put back";
      keyboard.set(0, 0);
      // The probe is still shown and still has the keys: no shortcut ran.
      EXPECT_EQ(type("!"), "") << c.name;
    }
  }

  // A modifier held down (a stuck key, another client's fake press) cannot
  // be cleared: the key would arrive as a chord, so it is refused.
  void aHeldModifierRefusesTheKey() {
    Keyboard keyboard;
    keyboard.key(kShiftL, true);
    EXPECT_EQ(type("q"), "key_blocked");
    EXPECT_EQ(press("q"), "key_blocked");
    keyboard.key(kShiftL, false);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(entryText(*probe_), "");
    EXPECT_EQ(type("q"), "");
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "q"; })) << entryText(*probe_);
  }

  // A key of the user's keymap may carry an action besides its symbol
  // (here q locks Caps Lock as it types q): the keys after it in the same
  // text must not arrive with what it changed. The next key is typed only
  // after the keyboard's state is found as the first key found it, else
  // the plain state is made again for it.
  void aKeyThatLocksAModifierDoesNotChangeTheKeysAfterIt() {
    const fs::path dir = DesktopSession::get()->dir();
    const fs::path userKeymap = dir / "keymap.xkb", locking = dir / "keymap-locking-q.xkb";
    const std::string display = std::getenv("DISPLAY");
    ASSERT_EQ(std::system(("xkbcomp -w 0 -xkb " + display + " " + userKeymap.string()).c_str()), 0);
    struct PutBack {
      std::string command;
      ~PutBack() { std::system(command.c_str()); }
    } putBack{"xkbcomp -w 0 " + userKeymap.string() + " " + display};
    std::string keymap = fileText(userKeymap);
    const std::string q = "symbols[Group1]= [               q,               Q ]";
    const size_t at = keymap.find(q);
    ASSERT_NE(at, std::string::npos) << "no q key in the keymap";
    keymap.replace(at, q.size(),
                   q + ",\n        actions[Group1]= [ LockMods(modifiers=Lock), "
                       "LockMods(modifiers=Lock) ]");
    std::ofstream(locking) << keymap;
    ASSERT_EQ(std::system(("xkbcomp -w 0 " + locking.string() + " " + display).c_str()), 0);
    Keyboard keyboard;
    // The keymap does what the case needs: a user's q locks Caps Lock.
    keyboard.key(24, true);
    keyboard.key(24, false);
    EXPECT_EQ(keyboard.state().lockedMods, XCB_MOD_MASK_LOCK);
    keyboard.set(0, 0);
    clearEntry();

    EXPECT_EQ(type("aqbc"), "");
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "aqbc"; }))
        << "the entry holds " << entryText(*probe_);
    // The lock the user's key makes stays, as it would after the user's own
    // typing.
    EXPECT_EQ(keyboard.state().lockedMods, XCB_MOD_MASK_LOCK);
    keyboard.set(0, 0);
  }

  static inline std::optional<Probe> probe_;
  static inline std::unique_ptr<Platform> platform_;
  static inline bool windowManager_ = true;
  static inline int intruders_ = 0;
  std::unique_ptr<HelperProcess> helper_;
  std::string shot_;
};

class KeyBindingsWithWindowManager : public Bindings {
 protected:
  static void SetUpTestSuite() { startApplications(true); }
  static void TearDownTestSuite() { stopApplications(); }
};

class KeyBindingsWithoutWindowManager : public Bindings {
 protected:
  static void SetUpTestSuite() { startApplications(false); }
  static void TearDownTestSuite() { stopApplications(); }
};

TEST_F(KeyBindingsWithWindowManager, APointerRacingOverAForeignWindowGetsNoKey) {
  aPointerRacingOverAForeignWindowGetsNoKey();
}
TEST_F(KeyBindingsWithoutWindowManager, APointerRacingOverAForeignWindowGetsNoKey) {
  aPointerRacingOverAForeignWindowGetsNoKey();
}
TEST_F(KeyBindingsWithWindowManager, ABindingOnRootTakesNoKey) { aBindingOnRootTakesNoKey(); }
TEST_F(KeyBindingsWithoutWindowManager, ABindingOnRootTakesNoKey) { aBindingOnRootTakesNoKey(); }
TEST_F(KeyBindingsWithWindowManager, LocksAndLatchesAreClearedAndPutBack) {
  locksAndLatchesAreClearedAndPutBack();
}
TEST_F(KeyBindingsWithoutWindowManager, LocksAndLatchesAreClearedAndPutBack) {
  locksAndLatchesAreClearedAndPutBack();
}
TEST_F(KeyBindingsWithWindowManager, AKeyThatLocksAModifierDoesNotChangeTheKeysAfterIt) {
  aKeyThatLocksAModifierDoesNotChangeTheKeysAfterIt();
}
TEST_F(KeyBindingsWithoutWindowManager, AKeyThatLocksAModifierDoesNotChangeTheKeysAfterIt) {
  aKeyThatLocksAModifierDoesNotChangeTheKeysAfterIt();
}
TEST_F(KeyBindingsWithWindowManager, AHeldModifierRefusesTheKey) { aHeldModifierRefusesTheKey(); }
TEST_F(KeyBindingsWithoutWindowManager, AHeldModifierRefusesTheKey) {
  aHeldModifierRefusesTheKey();
}

// Alt+Left is browser Back. openbox binds it to nothing (only Shift+Alt+Left,
// sending the window to another desktop), so on openbox it reaches the
// application; Shift+Alt+Left stays refused, and the probe gets no key of it.
TEST_F(KeyBindingsWithWindowManager, AltWithAnArrowReachesTheApplicationOnOpenbox) {
  const size_t from = probeLog(*probe_).size();
  EXPECT_EQ(press("Left", R"("alt")"), "");
  const std::string line = waitForLog(*probe_, {"\"event\":\"key\"", "\"name\":\"Left\""});
  ASSERT_FALSE(line.empty()) << "the probe got no Left";
  // GDK's state bits: Alt (Mod1) held, neither Shift nor Control.
  const size_t at = line.find("\"state\":");
  ASSERT_NE(at, std::string::npos) << line;
  const unsigned state = static_cast<unsigned>(std::stoul(line.substr(at + 8)));
  EXPECT_EQ(state & (1u | 4u | 8u), 8u) << line;

  EXPECT_EQ(press("Left", R"("alt","shift")"), "key_blocked");
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> log = probeLog(*probe_);
  size_t lefts = 0;
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].find("\"name\":\"Left\"") != std::string::npos) ++lefts;
  EXPECT_EQ(lefts, 1u);
}

// Without a window manager nothing names the desktop: every desktop's
// bindings count, and the chord is refused before anything is posted.
TEST_F(KeyBindingsWithoutWindowManager, AnUntoldDesktopKeepsEveryDesktopsChords) {
  const size_t from = probeLog(*probe_).size();
  EXPECT_EQ(press("Left", R"("alt")"), "key_blocked");
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> log = probeLog(*probe_);
  for (size_t i = from; i < log.size(); ++i)
    EXPECT_EQ(log[i].find("\"event\":\"key\""), std::string::npos) << log[i];
}

// A chord the user bound in openbox runs a command: the helper refuses the
// chord and the command never runs. The binding is first shown to work
// when a user presses it.
TEST_F(KeyBindingsWithWindowManager, AUserBindingOfTheWindowManagerNeverRuns) {
  const fs::path marker = DesktopSession::get()->dir() / "binding-ran";
  const fs::path config = DesktopSession::get()->dir() / "config" / "openbox" / "rc.xml";
  fs::create_directories(config.parent_path());
  std::string rc = fileText("/etc/xdg/openbox/rc.xml");
  const size_t end = rc.find("</keyboard>");
  ASSERT_NE(end, std::string::npos);
  rc.insert(end, "<keybind key=\"C-S-Return\"><action name=\"Execute\"><command>touch " +
                     marker.string() + "</command></action></keybind>\n");
  std::ofstream(config) << rc;
  ASSERT_EQ(std::system("openbox --reconfigure"), 0);
  Keyboard keyboard;
  ASSERT_TRUE(waitUntil([&] { return keyboard.bound(kReturn, 5); })) << "openbox took no binding";

  // Control_L is 37 on Xvfb's keymap.
  for (uint8_t k : {uint8_t{37}, kShiftL, kReturn}) keyboard.key(k, true);
  for (uint8_t k : {kReturn, kShiftL, uint8_t{37}}) keyboard.key(k, false);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); })) << "the binding does not run";
  fs::remove(marker);

  EXPECT_EQ(press("return", R"("control","shift")"), "key_blocked");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(marker)) << "the binding ran";

  fs::remove(config);
  std::system("openbox --reconfigure");
}

}  // namespace

namespace {

// A character lent to a spare key is given back once the receiving
// application answers a ping; another client forging those answers (small
// stamps, the receiver's window) must not end the lending early, while the
// busy application has yet to read the key.
TEST_F(KeyBindingsWithWindowManager, AForgedPingAnswerIsNotTaken) {
  const std::string slowId = "dev.desktophelper.Slow";
  std::optional<Probe> slow =
      startProbe(slowId, "Slow", 300, 200, 600, 400, {"--stall-on-key", "700"});
  ASSERT_TRUE(slow);
  xcb_window_t window = XCB_NONE;
  for (const WindowRecord& r : platform_->windowList().value_or(std::vector<WindowRecord>{}))
    if (r.ownerPid == slow->pid && r.number) window = static_cast<xcb_window_t>(*r.number);
  ASSERT_NE(window, XCB_NONE);
  pid_t forger = -1;
  intruder(
      {"--at", "1800,1000,10,10", "--override-redirect", "--forge-pings", std::to_string(window)},
      &forger);
  send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Slow"]})");
  auto r = send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Slow"})");
  ASSERT_EQ(r->error(), "");
  shot_ = r->text("screenshotId").value_or("");
  EXPECT_EQ(type("a\u2713"), "");
  EXPECT_TRUE(waitUntil([&] { return entryText(*slow) == "a\u2713"; })) << entryText(*slow);
  DesktopSession::get()->stop(forger);
  DesktopSession::get()->stop(slow->pid);
}

}  // namespace
