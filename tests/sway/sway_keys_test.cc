// Keys on a private headless sway, through the built binary as its host
// drives it, judged by what the applications logged, by the command a
// binding runs, and by the keymaps the seat handed its clients.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "helper_process.h"
#include "sway_session.h"
#include "text/utf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines(const fs::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The last text the probe's field `field` held, as it logged it.
std::string lastText(const fs::path& log, const std::string& field) {
  std::string text;
  const std::string tag = "\"event\":\"text\",\"field\":\"" + field + "\",\"text\":";
  for (const std::string& l : lines(log)) {
    const size_t at = l.find(tag);
    if (at == std::string::npos) continue;
    text = l.substr(at + tag.size());
    text = text.substr(1, text.size() - 3);  // the quotes and the closing brace
  }
  return text;
}

// The keymaps the seat handed its clients, as the watcher logged them.
std::vector<std::string> keymaps(const fs::path& log) {
  std::vector<std::string> out;
  for (const std::string& l : lines(log))
    if (l.starts_with("keymap ")) out.push_back(l.substr(7));
  return out;
}

class SwayKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = SwaySession::get();
    if (!session_) return;
    // The user's own bindings, reached through a variable and an include
    // as a real configuration reaches them; sway reads them on reload.
    const fs::path keys = session_->dir() / "config.d" / "keys";
    fs::create_directories(keys.parent_path());
    std::ofstream(keys) << "set $mod Mod4\n"
                        << "bindsym $mod+F12 exec touch " << (session_->dir() / "super-f12") << "\n"
                        << "bindsym Control+Shift+Return exec touch " << bound() << "\n"
                        << "floating_modifier $mod normal\n";
    std::ofstream(session_->dir() / "sway.conf", std::ios::app) << "include config.d/*\n";
    session_->command("reload");
    // The user's keyboard, German, and a view of the seat's keymaps.
    watchLog_ = session_->dir() / "keymaps.log";
    watcher_ = session_->start({DH_KEYMAP_WATCH, watchLog_.string(), "de"});
    waitFor([] { return !lines(watchLog_).empty() && lines(watchLog_).back() == "ready"; });
    setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", "dh-session-devices,dh-keymap-watch", 1);
  }

  void SetUp() override {
    if (!session_) GTEST_SKIP() << "sway is not installed";
  }
  void TearDown() override {
    if (session_ && probe_ > 0) session_->stop(probe_);
  }

  static fs::path bound() { return session_->dir() / "control-shift-return"; }

  // A probe with its entry focused, its name as the helper lists it, and
  // a screenshot of it the next requests act on.
  void startProbe(const std::vector<std::string>& env, const std::string& program = DH_PROBE) {
    log_ = session_->dir() / ("probe-" + std::to_string(++probes_) + ".log");
    probe_ = session_->start({program, "--log", log_.string()}, env);
    ASSERT_TRUE(waitFor([&] { return !lines(log_).empty(); }, 15s));
    std::this_thread::sleep_for(300ms);  // sway settles a new window's place
    std::unique_ptr<Response> apps = parse(helper_.request(R"({"id":1,"op":"apps"})"));
    for (const auto& [id, tier] : apps->apps())
      if (id.find("robe") != std::string::npos) app_ = id;
    ASSERT_FALSE(app_.empty());
    ASSERT_EQ(parse(helper_.request(R"({"id":2,"op":"setApproved","approved":[")" + app_ + "\"]}"))
                  ->error(),
              "");
    screenshot();
  }

  // A fresh screenshot to act on: a refusal forgets the last one.
  void screenshot() {
    std::unique_ptr<Response> shot =
        parse(helper_.request(R"({"id":3,"op":"screenshot","app":")" + app_ + "\"}"));
    ASSERT_EQ(shot->error(), "");
    shot_ = shot->text("screenshotId").value_or("");
    width_ = shot->integer("width").value_or(0);
    height_ = shot->integer("height").value_or(0);
  }

  // One input request on the latest screenshot; its error, "" on success.
  std::string act(const std::string& op, const std::string& fields) {
    std::unique_ptr<Response> r = parse(helper_.request(
        R"({"id":4,"op":")" + op + R"(","screenshotId":")" + shot_ + "\"," + fields + "}"));
    if (std::optional<std::string> next = r->text("screenshotId")) shot_ = *next;
    return r->error();
  }

  static inline SwaySession* session_ = nullptr;
  static inline fs::path watchLog_;
  static inline pid_t watcher_ = -1;
  static inline int probes_ = 0;
  HelperProcess helper_;
  pid_t probe_ = -1;
  fs::path log_;
  std::string app_;
  std::string shot_;
  int64_t width_ = 0;
  int64_t height_ = 0;
};

// The states of the probe's button events of `kind` from line `from` on.
std::vector<unsigned> buttonStates(const fs::path& log, size_t from, const std::string& kind) {
  std::vector<unsigned> out;
  const std::vector<std::string> all = lines(log);
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].find(R"("event":"button","kind":")" + kind + "\"") == std::string::npos) continue;
    const size_t at = all[i].find(R"("state":)");
    if (at != std::string::npos) out.push_back(std::stoul(all[i].substr(at + 8)));
  }
  return out;
}

TEST_F(SwayKeys, TypesAnyCharacterExactlyIntoNativeAndXwaylandEntries) {
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"GDK_BACKEND=x11"}}) {
    SCOPED_TRACE(env.empty() ? "native" : "Xwayland");
    startProbe(env);
    EXPECT_EQ(act("type_text", R"("text":"Grüße ✓ 🙂")"), "");
    EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == "Grüße ✓ 🙂"; }))
        << lastText(log_, "entry");
    // A second batch on a keymap of its own: the receiver read the first
    // with the first.
    EXPECT_EQ(act("type_text", R"("text":"€ß")"), "");
    EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == "Grüße ✓ 🙂€ß"; }))
        << lastText(log_, "entry");
    session_->stop(probe_);
    probe_ = -1;
  }
}

TEST_F(SwayKeys, TypesExactlyIntoGtk4AndQt5Entries) {
  const struct {
    const char* program;
    std::vector<std::string> env;
  } toolkits[] = {{DH_PROBE_GTK4, {}}, {DH_PROBE_QT5, {"QT_QPA_PLATFORM=wayland"}}};
  for (const auto& t : toolkits) {
    SCOPED_TRACE(t.program);
    startProbe(t.env, t.program);
    EXPECT_EQ(act("type_text", R"("text":"Grüße ✓")"), "");
    EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == "Grüße ✓"; }))
        << lastText(log_, "entry");
    session_->stop(probe_);
    probe_ = -1;
  }
}

// Every chunk of a long text is a batch with a keymap of its own, and an
// Xwayland client reads its keys with whatever keymap Xwayland has when it
// gets to them: a receiver that read one key with the next batch's keymap
// (or the user's) would show a wrong character. 2 texts of 30 chunks each:
// a 5% chance per batch of a wrong keymap fails this with 95% certainty.
TEST_F(SwayKeys, LongTextsTypeExactlyBatchAfterBatchUnderXwayland) {
  startProbe({"GDK_BACKEND=x11"});
  const std::u32string letters =
      U"äöüßÄÖÜ€✓αβγδεζηθλμπσφψωЖЩЯжщяあいうえお漢字😀"
      U"🙂";
  std::string expected;
  for (int text = 0; text < 2; ++text) {
    std::u32string chars;
    for (size_t i = 0; i < 460; ++i) chars += letters[(i * 7 + i / 16 + text * 3) % letters.size()];
    std::u16string units;
    for (char32_t c : chars) units += utf16(c);
    ASSERT_LE(units.size(), 500u);
    const std::string utf8 = decodeUtf16(units);
    ASSERT_EQ(act("type_text", R"("text":")" + utf8 + "\""), "");
    expected += utf8;
  }
  EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == expected; }))
      << lastText(log_, "entry");
}

TEST_F(SwayKeys, ChordsCarryTheirModifiersAndToolkitShortcutsWork) {
  startProbe({});
  ASSERT_EQ(act("type_text", R"("text":"abc")"), "");
  // Control+A selects all, so the next letter replaces the text.
  EXPECT_EQ(act("press_key", R"("key":"a","modifiers":["control"])"), "");
  EXPECT_EQ(act("type_text", R"("text":"x")"), "");
  EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == "x"; })) << lastText(log_, "entry");
  const std::vector<std::string> all = lines(log_);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l.find(R"("name":"a","state":4)") != std::string::npos;  // GDK_CONTROL_MASK
  }));
}

// The application reads a click's modifiers from its keyboard: they are
// set on the seat's keyboard around the click and cleared after. sway's
// floating modifier (Super here) would start a move instead: refused,
// nothing sent.
TEST_F(SwayKeys, ModifiedClicksCarryTheirStateAndSwaysDragModifierIsRefused) {
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"GDK_BACKEND=x11"}}) {
    SCOPED_TRACE(env.empty() ? "native" : "Xwayland");
    startProbe(env);
    // An empty part of the probe's window, below its fields.
    const std::string at = R"("x":)" + std::to_string(width_ / 2) + R"(,"y":)" +
                           std::to_string(height_ * 85 / 100);
    size_t seen = lines(log_).size();
    ASSERT_EQ(act("click", at + R"(,"modifiers":["shift"])"), "");
    EXPECT_TRUE(waitFor([&] { return !buttonStates(log_, seen, "release").empty(); }));
    EXPECT_EQ(buttonStates(log_, seen, "press"), std::vector<unsigned>{1});  // GDK_SHIFT_MASK
    for (unsigned state : buttonStates(log_, seen, "release")) EXPECT_EQ(state & 0xff, 1u);

    // Held again around each click of a double click, close enough for a
    // double.
    seen = lines(log_).size();
    ASSERT_EQ(act("click", at + R"(,"count":2,"modifiers":["control"])"), "");
    EXPECT_TRUE(waitFor([&] { return buttonStates(log_, seen, "release").size() == 2; }));
    EXPECT_EQ(buttonStates(log_, seen, "press"), (std::vector<unsigned>{4, 4}));  // GDK_CONTROL_MASK
    EXPECT_EQ(buttonStates(log_, seen, "double"), std::vector<unsigned>{4});

    // Nothing is left held: a plain click after it carries no modifier.
    seen = lines(log_).size();
    ASSERT_EQ(act("click", at), "");
    EXPECT_TRUE(waitFor([&] { return !buttonStates(log_, seen, "release").empty(); }));
    EXPECT_EQ(buttonStates(log_, seen, "press"), std::vector<unsigned>{0});

    seen = lines(log_).size();
    EXPECT_EQ(act("click", at + R"(,"modifiers":["command"])"), "key_blocked");
    screenshot();
    EXPECT_EQ(act("click", at + R"(,"modifiers":["shift","command"])"), "key_blocked");
    screenshot();
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> after = lines(log_);
    for (size_t i = seen; i < after.size(); ++i) {
      EXPECT_EQ(after[i].find(R"("event":"button")"), std::string::npos) << after[i];
      EXPECT_EQ(after[i].find(R"("event":"key")"), std::string::npos) << after[i];
    }
    session_->stop(probe_);
    probe_ = -1;
  }
}

TEST_F(SwayKeys, PasswordFieldRefusesTyping) {
  startProbe({});
  // Tab moves on to the password field.
  ASSERT_EQ(act("press_key", R"("key":"tab")"), "");
  EXPECT_EQ(act("type_text", R"("text":"secret")"), "secure_field");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lastText(log_, "password"), "");
}

TEST_F(SwayKeys, NobodyReceivesKeysWhileTheKeyboardIsHeldAway) {
  startProbe({});
  auto inhibited = [](int on) {
    const std::vector<std::string> all = lines(watchLog_);
    return !all.empty() && all.back() == "inhibited " + std::to_string(on);
  };
  kill(watcher_, SIGHUP);
  ASSERT_TRUE(waitFor([&] { return inhibited(1); }));
  // sway then names no focused window: the application is not frontmost,
  // and the seat's focus is nobody's.
  const std::string refused = act("type_text", R"("text":"q")");
  EXPECT_TRUE(refused == "app_not_frontmost" || refused == "focus_elsewhere") << refused;
  kill(watcher_, SIGHUP);
  ASSERT_TRUE(waitFor([&] { return inhibited(0); }));
  session_->command("[pid=" + std::to_string(probe_) + "] focus");
  std::this_thread::sleep_for(200ms);
  screenshot();
  EXPECT_EQ(act("type_text", R"("text":"r")"), "");
  EXPECT_TRUE(waitFor([&] { return lastText(log_, "entry") == "r"; })) << lastText(log_, "entry");
  const std::vector<std::string> all = lines(log_);
  EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l.find(R"("name":"q")") != std::string::npos;
  }));
}

TEST_F(SwayKeys, BoundChordIsRefusedAndItsCommandNeverRuns) {
  // The binding is live: the user's own keyboard runs it.
  kill(watcher_, SIGUSR2);
  ASSERT_TRUE(waitFor([] { return fs::exists(bound()); })) << "sway did not take the binding";
  fs::remove(bound());
  startProbe({});
  EXPECT_EQ(act("press_key", R"("key":"return","modifiers":["control","shift"])"), "key_blocked");
  screenshot();
  // A chord nothing binds still goes through.
  ASSERT_EQ(act("press_key", R"("key":"return","modifiers":["control"])"), "");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(bound()));
  const std::vector<std::string> all = lines(log_);
  EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l.find(R"("name":"Return","state":5)") != std::string::npos;  // Shift+Control
  }));
}

TEST_F(SwayKeys, TheUsersKeymapIsBackAfterEveryBatch) {
  // The user's keymap: the one the seat handed out for the watcher's own
  // keyboard, before it said it was ready.
  std::string user;
  for (const std::string& l : lines(watchLog_)) {
    if (l == "ready") break;
    if (l.starts_with("keymap ")) user = l.substr(7);
  }
  ASSERT_TRUE(user.ends_with(" other")) << user;
  // The user has typed since the last helper went (its keyboard left the
  // seat without one), so the seat's keyboard is theirs again.
  const size_t retaken = keymaps(watchLog_).size();
  kill(watcher_, SIGUSR1);
  ASSERT_TRUE(waitFor([&] { return keymaps(watchLog_).size() > retaken; }));
  startProbe({});
  const size_t before = keymaps(watchLog_).size();
  ASSERT_EQ(act("type_text", R"("text":"Grüße")"), "");
  EXPECT_EQ(act("press_key", R"("key":"return","modifiers":["control","shift"])"), "key_blocked");
  screenshot();
  ASSERT_EQ(act("press_key", R"("key":"z","modifiers":["control"])"), "");
  // Each batch brought its own keymap and put the user's back; the
  // refused one sent nothing.
  auto ours = [&] {
    const std::vector<std::string> k = keymaps(watchLog_);
    return std::count_if(k.begin() + static_cast<long>(before), k.end(),
                         [](const std::string& m) { return m.ends_with(" ours"); });
  };
  EXPECT_TRUE(waitFor([&] { return ours() == 2 && keymaps(watchLog_).back() == user; }))
      << ours() << " generated keymaps; handed out since the batches began: " << [&] {
           std::string all;
           const std::vector<std::string> k = keymaps(watchLog_);
           for (size_t i = before; i < k.size(); ++i) all += "\n" + k[i];
           return all;
         }();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ours(), 2);
  EXPECT_EQ(keymaps(watchLog_).back(), user);
}

}  // namespace
