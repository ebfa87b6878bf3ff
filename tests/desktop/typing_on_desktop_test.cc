// Typing through the built binary on the private session, judged by what
// the applications received: the probe's own log, stock zenity's answer,
// and a foreign xterm's input copied to a file.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Runs a program to its end; its exit status.
int run(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The keyboard as the user has it: what typing must leave as it found.
struct KeyboardState {
  std::vector<std::string> layouts;
  uint32_t lockedGroup = 0;
  uint32_t lockedModifiers = 0;
  std::vector<xcb_keysym_t> coreMap;
  bool operator==(const KeyboardState&) const = default;
};

// The test's own connection to the session, for what a user would do
// there: set locks, move the pointer, press a key.
class Desk {
 public:
  Desk() : c_(xcb_connect(nullptr, nullptr)) {
    xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                nullptr);
    device_ = xkb_x11_get_core_keyboard_device_id(c_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  }
  ~Desk() {
    xkb_context_unref(context_);
    xcb_disconnect(c_);
  }

  void lock(uint8_t group, bool capsLock) {
    xkbLockGroup(c_, static_cast<uint16_t>(device_), group);
    xkbLockModifiers(c_, static_cast<uint16_t>(device_), XCB_MOD_MASK_LOCK,
                     capsLock ? XCB_MOD_MASK_LOCK : 0);
    sync();
  }

  KeyboardState keyboard() {
    KeyboardState k;
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return k;
    for (xkb_layout_index_t l = 0; l < xkb_keymap_num_layouts(keymap); ++l)
      k.layouts.push_back(xkb_keymap_layout_get_name(keymap, l));
    xkb_state* state = xkb_x11_state_new_from_device(keymap, c_, device_);
    k.lockedGroup = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LOCKED);
    k.lockedModifiers = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (r) {
      xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
      k.coreMap.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
      std::free(r);
    }
    return k;
  }

  void warpPointer(int x, int y) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_warp_pointer(c_, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    sync();
  }

  // The first child of `parent` and its position on the screen.
  std::optional<std::pair<xcb_window_t, Point>> child(xcb_window_t parent) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!t) return std::nullopt;
    std::optional<std::pair<xcb_window_t, Point>> found;
    if (xcb_query_tree_children_length(t) > 0) {
      xcb_window_t w = xcb_query_tree_children(t)[0];
      xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
          c_, xcb_translate_coordinates(c_, w, t->root, 0, 0), nullptr);
      if (at) found = {{w, Point{double(at->dst_x), double(at->dst_y)}}};
      std::free(at);
    }
    std::free(t);
    return found;
  }

  void focus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
  }

  void pressReturn() {
    for (uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
      xcb_test_fake_input(c_, type, 36, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  int32_t device_ = -1;
  xkb_context* context_ = nullptr;
};

// The probe's key presses since line `from`, by keysym name, modifier keys left out.
std::vector<std::string> keysSince(const Probe& probe, size_t from) {
  static const std::vector<std::string> modifiers = {
      "Shift_L", "Shift_R", "Control_L",        "Control_R",        "Alt_L",
      "Alt_R",   "Super_L", "ISO_Level3_Shift", "ISO_Level5_Shift", "Caps_Lock"};
  std::vector<std::string> names;
  std::vector<std::string> lines = probeLog(probe);
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.find("\"event\":\"key\"") == std::string::npos) continue;
    size_t at = l.find("\"name\":\"") + 8;
    std::string name = l.substr(at, l.find('"', at) - at);
    if (std::find(modifiers.begin(), modifiers.end(), name) == modifiers.end())
      names.push_back(name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

// The probe's log escapes its text the same way.
std::string logged(const std::string& s) {
  std::string j = jsonString(s);
  return j.substr(1, j.size() - 2);
}

class Typing : public ::testing::Test {
 protected:
  static void startApplications(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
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
    ASSERT_EQ(run({"setxkbmap", "-layout", "us"}), 0);
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
    run({"setxkbmap", "-layout", "us"});
    Desk().lock(0, false);
  }

  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }

  // Approves `app`, brings it to the front and returns the screenshot id.
  std::string front(const std::string& app) {
    EXPECT_EQ(send(R"({"id":1,"op":"setApproved","approved":[")" + app + R"("]})")->error(), "");
    auto r = send(R"({"id":2,"op":"activate_app","app":")" + app + R"("})");
    EXPECT_EQ(r->error(), "") << app;
    shot_ = r->text("screenshotId").value_or("");
    return shot_;
  }

  // Sends an action on the latest screenshot; its error, "" on success.
  std::string act(const std::string& op, const std::string& fields) {
    auto r =
        send(R"({"id":3,"op":")" + op + R"(","screenshotId":")" + shot_ + "\"," + fields + "}");
    if (auto next = r->text("screenshotId"))
      shot_ = *next;
    else if (r->error() != "")
      refreshShot();
    return r->error();
  }
  std::string type(const std::string& text) {
    return act("type_text", "\"text\":" + jsonString(text));
  }
  std::string press(const std::string& key, const std::string& modifiers = "") {
    return act("press_key", "\"key\":\"" + key + "\",\"modifiers\":[" + modifiers + "]");
  }
  void refreshShot() {
    if (auto r = send(R"({"id":4,"op":"screenshot","app":")" + app_ + R"("})"); r->error() == "")
      shot_ = r->text("screenshotId").value_or("");
  }

  // Starts stock zenity with these options, its answer going to `out`, and
  // brings it to the front; its pid, or -1 when it did not come up.
  pid_t frontZenity(const std::string& options, const fs::path& out) {
    pid_t pid =
        DesktopSession::get()->start({"sh", "-c", "exec zenity " + options + " > " + out.string()});
    app_ = "Zenity";
    bool up = waitUntil(
        [&] {
          send(R"({"id":1,"op":"setApproved","approved":["Zenity"]})");
          auto r = send(R"({"id":2,"op":"activate_app","app":"Zenity"})");
          shot_ = r->text("screenshotId").value_or("");
          return !shot_.empty();
        },
        10s);
    // Its entry takes the focus once the dialog is shown.
    std::this_thread::sleep_for(300ms);
    return up ? pid : -1;
  }

  // The probe's client window.
  xcb_window_t probeWindow() {
    for (const WindowRecord& r : platform_->windowList().value_or(std::vector<WindowRecord>{}))
      if (r.ownerPid == probe_->pid && r.number) return static_cast<xcb_window_t>(*r.number);
    return XCB_NONE;
  }

  // A foreign xterm inside the probe's window, copying what it is typed to
  // `log` byte for byte; the pointer rests on it. Returns its pid.
  pid_t embedForeignTerminal(const fs::path& log) {
    xcb_window_t into = probeWindow();
    EXPECT_NE(into, XCB_NONE);
    pid_t pid = DesktopSession::get()->start({"xterm", "-into", std::to_string(into), "-geometry",
                                              "40x8+20+300", "-e", "sh", "-c",
                                              "stty raw -echo; exec cat > " + log.string()});
    EXPECT_TRUE(waitUntil([&] { return fs::exists(log); }, 10s)) << "the xterm did not start";
    Desk desk;
    std::optional<std::pair<xcb_window_t, Point>> terminal;
    waitUntil([&] { return (terminal = desk.child(into)).has_value(); });
    EXPECT_TRUE(terminal);
    if (terminal)
      desk.warpPointer(static_cast<int>(terminal->second.x) + 30,
                       static_cast<int>(terminal->second.y) + 30);
    // GTK hands the focus to a 1x1 window of its own, which the pointer
    // never enters; an application that keeps the focus on its top-level
    // (Qt, Tk, xterm do) is the case at risk.
    desk.focus(into);
    return pid;
  }

  // Clicks the probe's text entry (screen point 400, 120; screenshots are
  // 3/4 of the screen) so that it holds the focus.
  void focusEntry() { EXPECT_EQ(act("click", R"("x":300,"y":90)"), ""); }

  void foreignWindowUnderThePointerGetsNoKey() {
    app_ = kProbeId;
    front(kProbeId);
    focusEntry();
    const fs::path log = DesktopSession::get()->dir() / ("terminal-" + std::to_string(std::rand()));
    pid_t terminal = embedForeignTerminal(log);
    EXPECT_EQ(type("echo pwned\n"), "focus_elsewhere");
    EXPECT_EQ(press("return"), "focus_elsewhere");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fileText(log), "") << "the foreign terminal received keys";
    // With the pointer off the terminal, the keys go to the probe again.
    Desk().warpPointer(500, 650);
    EXPECT_EQ(type("safe"), "");
    EXPECT_EQ(fileText(log), "");
    DesktopSession::get()->stop(terminal);
  }

  // Another client holds the keyboard, as a password prompt does: every key
  // would go to it, so none is sent, to it or to the probe. Once it lets
  // go, the keys reach the probe again.
  void aKeyboardGrabTakesNoKey() {
    app_ = kProbeId;
    front(kProbeId);
    focusEntry();
    EXPECT_EQ(press("a", R"("control")"), "");
    EXPECT_EQ(press("delete"), "");
    const size_t from = probeLog(*probe_).size();
    const std::optional<KeyReceiver> checked = platform_->keyReceiver();
    ASSERT_TRUE(checked && !checked->grabbed);
    const fs::path log = DesktopSession::get()->dir() / ("grabber-" + std::to_string(std::rand()));
    pid_t grabber =
        DesktopSession::get()->start({DH_INTRUDER, "--log", log.string(), "--at", "900,700,100,100",
                                      "--override-redirect", "--grab-keyboard"});
    ASSERT_TRUE(waitUntil([&] { return fileText(log).find("\"ready\"") != std::string::npos; }))
        << fileText(log);
    // The backend sees the grab, before typing and between keys (a grab
    // that begins after the check)...
    const std::optional<KeyReceiver> now = platform_->keyReceiver();
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->grabbed);
    size_t pressed = 1;
    EXPECT_EQ(platform_->postKeys({KeyEvent{0, true, 0, u"x"}}, *checked, pressed),
              KeyPosting::receiverMoved);
    EXPECT_EQ(pressed, 0u);
    // ...and the helper refuses. A toolkit that takes the grab for a loss of
    // focus (GTK does) makes its focused field unreadable first.
    for (const std::string& refused : {type("secret"), press("return")})
      EXPECT_TRUE(refused == "focus_elsewhere" || refused == "focus_unknown") << refused;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fileText(log).find("\"key\""), std::string::npos) << fileText(log);
    EXPECT_EQ(keysSince(*probe_, from), std::vector<std::string>{});
    DesktopSession::get()->stop(grabber);
    // The grab ends when the server has seen the grabber's connection close.
    EXPECT_TRUE(waitUntil([&] { return type("safe") == ""; }));
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "safe"; })) << entryText(*probe_);
  }

  // XInput 2 grabs of the keyboard: of the device our keys enter by (it
  // leaves the master for the grabber, and every core trial on the master
  // still succeeds) and of the master. Text, a named key and a click with
  // a modifier held are all refused, as under a core grab, and nobody gets
  // a key. A grab of a keyboard that carries none of our keys (Xvfb's own)
  // refuses nothing.
  void xinput2KeyboardGrabsTakeNoKey() {
    app_ = kProbeId;
    front(kProbeId);
    focusEntry();
    struct Case {
      const char* what;
      const char* device;
      bool refused;
    };
    const std::vector<Case> cases = {
        {"the XTEST keyboard held", "Virtual core XTEST keyboard", true},
        {"the master keyboard held", "Virtual core keyboard", true},
        {"Xvfb's own keyboard held", "Xvfb keyboard", false},
    };
    for (const Case& c : cases) {
      // A toolkit that took the last grab for a loss of focus has it back.
      EXPECT_TRUE(waitUntil([&] { return press("a", R"("control")") == ""; })) << c.what;
      EXPECT_EQ(press("delete"), "") << c.what;
      EXPECT_TRUE(waitUntil([&] { return entryText(*probe_).empty(); })) << c.what;
      const size_t from = probeLog(*probe_).size();
      const fs::path log =
          DesktopSession::get()->dir() / ("xi2-grabber-" + std::to_string(std::rand()));
      pid_t grabber = DesktopSession::get()->start({DH_INTRUDER, "--log", log.string(), "--at",
                                                    "1800,1000,20,20", "--override-redirect",
                                                    "--xi2-grab", c.device});
      ASSERT_TRUE(waitUntil([&] { return fileText(log).find("\"ready\"") != std::string::npos; }))
          << c.what << ": " << fileText(log);
      if (c.refused) {
        for (const std::string& refused :
             {type("secret"), press("return"), act("click", R"("x":300,"y":90,"modifiers":["shift"])")})
          EXPECT_TRUE(refused == "focus_elsewhere" || refused == "focus_unknown")
              << c.what << ": " << refused;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(keysSince(*probe_, from), std::vector<std::string>{}) << c.what;
      } else {
        EXPECT_EQ(type("safe"), "") << c.what;
        EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "safe"; }))
            << c.what << ": " << entryText(*probe_);
      }
      EXPECT_EQ(fileText(log).find("\"key\""), std::string::npos) << c.what << ": " << fileText(log);
      DesktopSession::get()->stop(grabber);
      // The grab ends when the server has seen the grabber's connection close.
      EXPECT_TRUE(waitUntil([&] {
        const std::optional<KeyReceiver> r = platform_->keyReceiver();
        return r && !r->grabbed;
      })) << c.what;
    }
    // Nothing was left held: the keys reach the probe again.
    EXPECT_TRUE(waitUntil([&] { return type("safe") == ""; }));
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_).ends_with("safe"); }))
        << entryText(*probe_);
  }

  static inline std::optional<Probe> probe_;
  static inline std::unique_ptr<Platform> platform_;
  std::unique_ptr<HelperProcess> helper_;
  std::string shot_;
  std::string app_ = kProbeId;
};

class TypingWithWindowManager : public Typing {
 protected:
  static void SetUpTestSuite() { startApplications(true); }
  static void TearDownTestSuite() { stopApplications(); }
};

class TypingWithoutWindowManager : public Typing {
 protected:
  static void SetUpTestSuite() { startApplications(false); }
  static void TearDownTestSuite() { stopApplications(); }
};

TEST_F(TypingWithWindowManager, TextAndKeysArriveAsNamedOnEveryLayoutAndTheKeyboardIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::string layout;
    uint8_t group;
    bool capsLock;
  };
  const std::vector<Case> cases = {
      {"us", "us", 0, false},
      {"de", "de", 0, false},
      {"fr", "fr", 0, false},
      {"us,ru with the second group locked", "us,ru", 1, false},
      {"us with Caps Lock", "us", 0, true},
      {"de with Caps Lock", "de", 0, true},
  };
  const std::string text =
      "Hello, W\xC3\xB6rld! =/;'[]{}<>@#$%^&*()_+~`\\|\"? z\xC3\xA4\xE2\x82\xAC\xCE\xA9\xD1\x84";
  const std::vector<std::string> keys = {"=", "/", ";", "'", "[", "]", "a", "z", "1", "-"};
  const std::vector<std::string> named = {"equal",       "slash",        "semicolon", "apostrophe",
                                          "bracketleft", "bracketright", "a",         "z",
                                          "1",           "minus"};
  front(kProbeId);
  focusEntry();
  Desk desk;
  for (const Case& c : cases) {
    ASSERT_EQ(run({"setxkbmap", "-layout", c.layout}), 0) << c.name;
    desk.lock(c.group, c.capsLock);
    const KeyboardState before = desk.keyboard();
    ASSERT_EQ(before.lockedGroup, c.group) << c.name;

    // Empty the entry: select all, then delete.
    EXPECT_EQ(press("a", R"("control")"), "") << c.name;
    EXPECT_EQ(press("delete"), "") << c.name;
    const size_t typedFrom = probeLog(*probe_).size();
    EXPECT_EQ(type(text), "") << c.name;
    EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == logged(text); }))
        << c.name << ": the entry holds " << entryText(*probe_) << "\nafter the keys "
        << joined(keysSince(*probe_, typedFrom));

    const size_t from = probeLog(*probe_).size();
    for (const std::string& key : keys) EXPECT_EQ(press(key), "") << c.name << " " << key;
    EXPECT_TRUE(waitUntil([&] { return keysSince(*probe_, from).size() >= named.size(); }));
    EXPECT_EQ(keysSince(*probe_, from), named) << c.name;

    EXPECT_EQ(desk.keyboard(), before) << c.name << ": the keyboard was not left as it was";
  }
}

TEST_F(TypingWithWindowManager, ATabEndsTheChunkAndThePasswordFieldItReachesGetsNothing) {
  // The probe: a text entry, then a password entry the tab moves to.
  front(kProbeId);
  focusEntry();
  EXPECT_EQ(press("a", R"("control")"), "");
  EXPECT_EQ(press("delete"), "");
  EXPECT_EQ(type("alice\thunter2"), "secure_field");
  EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == "alice"; })) << entryText(*probe_);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(waitForLog(*probe_, {"\"field\":\"password\""}, 0ms).empty())
      << "the password field received text";
  // Stock zenity's form refuses the same way.
  const fs::path out = DesktopSession::get()->dir() / "form.out";
  pid_t zenity = frontZenity("--forms --title=Form --add-entry=Name --add-password=Password", out);
  ASSERT_GT(zenity, 0) << "zenity did not come up";
  EXPECT_EQ(type("alice\thunter2"), "secure_field");
  DesktopSession::get()->stop(zenity);
}

TEST_F(TypingWithWindowManager, AFocusTheApplicationMovesByItselfIsSeenBeforeTheNextChunk) {
  // A form that moves its own focus to the password entry at every 16th
  // character typed into the first: no key asks for it and the server hears
  // nothing of it, so only the application's own word shows it. The keys
  // of the next chunk must go nowhere. The focus moves as the probe reads
  // the first chunk's keys, just before the next chunk is judged: 60 tries,
  // so that a leak in 1 of 20 would show (95%).
  const std::string id = "dev.desktophelper.Advancing";
  std::optional<Probe> form =
      startProbe(id, "Advancing", 100, 80, 800, 600, {"--focus-password-at", "16"});
  ASSERT_TRUE(form) << "the form did not start";
  app_ = id;
  front(id);
  const std::string chunk(16, 'a');
  std::string typed;
  for (int i = 0; i < 60; ++i) {
    // The focus back in the entry, at its end; the probe moves it again
    // at every 16th character.
    focusEntry();
    EXPECT_EQ(press("end"), "");
    // A fresh reading that cannot finish in its second on the loaded
    // machine refuses too, as unknown focus (seen once in 60 tries).
    const std::string refusal = type(chunk + "hunter2hunter2");
    EXPECT_TRUE(refusal == "secure_field" || refusal == "focus_unknown")
        << "try " << i << ": " << refusal;
    typed += chunk;
    EXPECT_TRUE(waitUntil([&] { return entryText(*form) == typed; })) << entryText(*form);
    if (!waitForLog(*form, {"\"field\":\"password\",\"text\""}, 0ms).empty()) {
      ADD_FAILURE() << "the password field received text in try " << i;
      break;
    }
  }
  // A tab in a later chunk: refused where the tab took the focus, what
  // came before it typed.
  const std::string before = "0123456789abcdefghij";
  DesktopSession::get()->stop(form->pid);
  app_ = kProbeId;
  front(kProbeId);
  focusEntry();
  EXPECT_EQ(press("a", R"("control")"), "");
  EXPECT_EQ(press("delete"), "");
  EXPECT_EQ(type(before + "\thunter2"), "secure_field");
  EXPECT_TRUE(waitUntil([&] { return entryText(*probe_) == before; })) << entryText(*probe_);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(waitForLog(*probe_, {"\"field\":\"password\""}, 0ms).empty())
      << "the password field received text";
}

TEST_F(TypingWithWindowManager, WhatFollowsALineFeedThatClosedTheDialogGoesNowhere) {
  const fs::path out = DesktopSession::get()->dir() / "entry.out";
  pid_t zenity = frontZenity("--entry --title=Entry", out);
  ASSERT_GT(zenity, 0) << "zenity did not come up";
  const size_t from = probeLog(*probe_).size();
  EXPECT_NE(type("first\nsecond"), "");
  EXPECT_TRUE(waitUntil([&] { return !fileText(out).empty(); }));
  EXPECT_EQ(fileText(out), "first\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(keysSince(*probe_, from), std::vector<std::string>{}) << "keys reached the probe";
  DesktopSession::get()->stop(zenity);
}

// Return answers stock zenity's question and it goes away: the key worked,
// and the answer says so, with no window left to show.
TEST_F(TypingWithWindowManager, AKeyThatClosesTheLastWindowIsASuccessWithoutAWindow) {
  const fs::path out = DesktopSession::get()->dir() / "question.out";
  fs::remove(out);
  pid_t shell = DesktopSession::get()->start(
      {"sh", "-c", "zenity --question --title=Question --text=Proceed; echo $? > " + out.string()});
  ASSERT_TRUE(waitUntil(
      [&] {
        send(R"({"id":1,"op":"setApproved","approved":["Zenity"]})");
        shot_ = send(R"({"id":2,"op":"activate_app","app":"Zenity"})")
                    ->text("screenshotId")
                    .value_or("");
        return !shot_.empty();
      },
      10s))
      << "zenity did not come up";
  std::this_thread::sleep_for(300ms);  // its default button takes the focus once shown
  // A second to go away in, on a busy machine.
  EXPECT_EQ(helper_->request(R"({"id":3,"op":"press_key","screenshotId":")" + shot_ +
                             R"(","key":"Return","settle":1000})"),
            R"({"id":3,"result":{"app":"Zenity","noWindow":true}})");
  // zenity answered and ended.
  EXPECT_TRUE(waitUntil([&] { return !fileText(out).empty(); }, 5s)) << "zenity is still there";
  EXPECT_EQ(send(R"({"id":4,"op":"screenshot","app":"Zenity"})")->error(), "no_visible_window");
  DesktopSession::get()->stop(shell);
}

TEST_F(TypingWithWindowManager, AForeignWindowUnderThePointerGetsNoKey) {
  foreignWindowUnderThePointerGetsNoKey();
}

// On openbox its own chords and those of the X server and the session are
// refused and never arrive; the chords other desktops bind (the application
// menu of Xfce and LXDE, i3's Alt bindings) reach the application.
TEST_F(TypingWithWindowManager, TheDesktopsChordsAreRefusedAndNothingArrives) {
  front(kProbeId);
  struct Case {
    std::string key;
    std::string modifiers;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"right", R"("shift","option")", true},
      {"space", R"("option")", true},
      {"f4", R"("option")", true},
      {"backspace", R"("control","option")", true},
      {"escape", R"("control")", false},
      {"escape", R"("control","shift")", false},
      {"return", R"("option")", false},
  };
  for (const Case& c : cases) {
    const size_t from = probeLog(*probe_).size();
    EXPECT_EQ(press(c.key, c.modifiers), c.blocked ? "key_blocked" : "")
        << c.key << " " << c.modifiers;
    if (!c.blocked) {
      EXPECT_TRUE(waitUntil([&] { return !keysSince(*probe_, from).empty(); }))
          << c.key << " " << c.modifiers << " did not arrive";
      continue;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(keysSince(*probe_, from), std::vector<std::string>{}) << c.key << " " << c.modifiers;
  }
}

TEST_F(TypingWithoutWindowManager, AForeignWindowUnderThePointerGetsNoKey) {
  foreignWindowUnderThePointerGetsNoKey();
}

TEST_F(TypingWithWindowManager, AKeyboardGrabTakesNoKey) { aKeyboardGrabTakesNoKey(); }

// An application busy when the keys arrive reads them late: a character
// lent to a spare key must still carry its symbol when it does. (The probe
// answers pings, which tells when it has read them.)
TEST_F(TypingWithWindowManager, ABusyApplicationStillReadsALentCharacter) {
  const std::string slowId = "dev.desktophelper.Slow";
  std::optional<Probe> slow =
      startProbe(slowId, "Slow", 300, 200, 600, 400, {"--stall-on-key", "700"});
  ASSERT_TRUE(slow);
  app_ = slowId;
  front(slowId);
  EXPECT_EQ(type("a\u2713"), "");
  EXPECT_TRUE(waitUntil([&] { return entryText(*slow) == "a\u2713"; })) << entryText(*slow);
  DesktopSession::get()->stop(slow->pid);
}
TEST_F(TypingWithoutWindowManager, AKeyboardGrabTakesNoKey) { aKeyboardGrabTakesNoKey(); }
TEST_F(TypingWithWindowManager, XInput2KeyboardGrabsTakeNoKey) { xinput2KeyboardGrabsTakeNoKey(); }
TEST_F(TypingWithoutWindowManager, XInput2KeyboardGrabsTakeNoKey) {
  xinput2KeyboardGrabsTakeNoKey();
}

}  // namespace
