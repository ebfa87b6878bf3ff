// Typing through the built binary into applications of the toolkits people
// use, each reporting what its fields received: the text arrives exactly,
// a password field and focus held by another process are refused with
// nothing typed. GTK 4 and Qt have no accessibility Collection interface;
// the browsers have large trees of their own.

#include <signal.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_session.h"
#include "helper_process.h"
#include "page_server.h"
#include "platform/x11/x11_platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two chunks, letters a US keyboard does not have among them.
const std::string kText = "Grüße, Ørsted: 3€ ✓ typed";
const std::string kSecret = "hunter2";
const std::string kStolen = "stolen";

// A page whose fields report every change to the test's server.
const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Probe page</title></head><body>
<input id="entry"> <input id="password" type="password">
<script>
function report(line) { fetch("/log", {method: "POST", body: JSON.stringify(line)}); }
for (const id of ["entry", "password"])
  document.getElementById(id).addEventListener("input",
      e => report({event: "text", field: id, text: e.target.value}));
window.addEventListener("load", () => {
  document.getElementById("entry").focus();
  report({event: "ready"});
});
</script></body></html>
)";

// An application under test: how it starts (its pid), and what it shows:
// our own form of a text and a password field that reports every change
// (and when it is ready), or a stock dialog of one field that prints its
// text when confirmed with Return.
struct Toolkit {
  enum class Shows { form, entryDialog, passwordDialog };
  std::string name;
  std::function<pid_t(DesktopSession&, const fs::path& dir, const fs::path& log)> start;
  Shows shows = Shows::form;
};

pid_t startWithOutputTo(DesktopSession& s, const std::vector<std::string>& argv,
                        const fs::path& out) {
  std::string command = "exec";
  for (const std::string& a : argv) command += " '" + a + "'";
  return s.start({"sh", "-c", command + " > '" + out.string() + "'"});
}

std::unique_ptr<PageServer>& pageServer() {
  static std::unique_ptr<PageServer> server;
  return server;
}

// Serves the page for one browser, its reports going to `log`.
std::string browserPage(const fs::path& log) {
  pageServer() = std::make_unique<PageServer>(kPage, log);
  return pageServer()->url();
}

const std::vector<Toolkit>& toolkits() {
  static const std::vector<Toolkit> all = {
      {"Gtk3Probe",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return s.start({DH_PROBE, "--log", log.string(), "--id", "dev.desktophelper.Gtk3",
                         "--title", "GTK 3", "--x", "200", "--y", "150"});
       }},
      {"Gtk4Probe",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return s.start({DH_PROBE_GTK4, "--log", log.string()});
       }},
      {"Qt5Probe",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return s.start({DH_PROBE_QT5, "--log", log.string(), "--title", "Qt 5"});
       }},
      {"Qt6Probe",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return s.start({DH_PROBE_QT6, "--log", log.string(), "--title", "Qt 6"});
       }},
      // Stock GTK 3 dialogs.
      {"ZenityEntry",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return startWithOutputTo(s, {"zenity", "--entry", "--text=Name"}, log);
       },
       Toolkit::Shows::entryDialog},
      {"ZenityPassword",
       [](DesktopSession& s, const fs::path&, const fs::path& log) {
         return startWithOutputTo(s, {"zenity", "--password"}, log);
       },
       Toolkit::Shows::passwordDialog},
      {"Chromium",
       [](DesktopSession& s, const fs::path& dir, const fs::path& log) {
         std::string url = browserPage(log);
         return s.start({"chromium", "--no-sandbox", "--force-renderer-accessibility",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--disable-gpu",
                         "--disable-quic", "--password-store=basic",
                         "--user-data-dir=" + (dir / "chromium").string(), "--app=" + url});
       }},
      {"Firefox",
       [](DesktopSession& s, const fs::path& dir, const fs::path& log) {
         std::string url = browserPage(log);
         fs::path profile = dir / "firefox";
         fs::create_directories(profile);
         std::ofstream(profile / "user.js")
             << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                "user_pref(\"app.update.enabled\", false);\n";
         return s.start(
             {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile.string(), url});
       }},
  };
  return all;
}

// A window of the test process given the X input focus while the
// application stays the active one: keys would go to another process.
class FocusThief {
 public:
  FocusThief() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    uint32_t values[] = {s->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, s->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w_);
    for (int i = 0; i < 100; ++i) {
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w_), nullptr);
      bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (viewable) break;
      std::this_thread::sleep_for(10ms);
    }
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~FocusThief() {
    xcb_destroy_window(c_, w_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t w_;
};

std::vector<std::string> lines(const fs::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool waitForLine(const fs::path& log, const std::function<bool(const std::string&)>& wanted,
                 std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    for (const std::string& line : lines(log))
      if (wanted(line)) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class TypingInToolkits : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    session_ = DesktopSession::get();
    if (!session_) GTEST_SKIP() << "Xvfb is not installed";
    platform_ = makeX11Platform();
    dir_ = session_->dir() / GetParam().name;
    fs::create_directories(dir_);
    log_ = dir_ / "received.log";
    pid_ = GetParam().start(*session_, dir_, log_);
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
    helper_.reset();
    if (session_) session_->stop(pid_);
    pageServer().reset();
  }

  std::unique_ptr<Response> send(const std::string& line) {
    return parse(helper_->request(line, 30s));
  }

  std::string screenshot() {
    return send(R"({"id":3,"op":"screenshot","app":")" + id_ + "\"}")
        ->text("screenshotId")
        .value_or("");
  }
  std::string typeText(const std::string& text) {
    return send(R"({"id":4,"op":"type_text","screenshotId":")" + screenshot() + R"(","text":")" +
                text + "\"}")
        ->error();
  }
  std::string pressKey(const std::string& key, const std::string& modifiers = "") {
    return send(R"({"id":5,"op":"press_key","screenshotId":")" + screenshot() + R"(","key":")" +
                key + "\",\"modifiers\":[" + modifiers + "]}")
        ->error();
  }

  // The application's identifier once its window is up, and then its
  // focused element as the accessibility bus shows it.
  bool waitUntilReady() {
    // Each reports once its fields are up (a page: once loaded, its text
    // field focused by its script).
    if (GetParam().shows == Toolkit::Shows::form &&
        !waitForLine(
            log_, [](const std::string& l) { return l.find("\"ready\"") != std::string::npos; },
            30s))
      return false;
    for (int i = 0; i < 300 && id_.empty(); ++i) {
      std::optional<RunningApplication> app = platform_->applicationWithPid(pid_);
      if (app && app->regular && app->bundleId)
        id_ = *app->bundleId;
      else
        std::this_thread::sleep_for(100ms);
    }
    if (id_.empty()) return false;
    if (send(R"({"id":1,"op":"setApproved","approved":[")" + id_ + "\"]}")->error() != "")
      return false;
    for (int i = 0; i < 100; ++i) {
      send(R"({"id":2,"op":"activate_app","app":")" + id_ + "\"}");
      FocusedElement focus = platform_->focusedElement();
      if (focus.pid == pid_ && focus.roleKnown) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // Waits until the focus has left the text field for the password field.
  bool focusInPassword() {
    for (int i = 0; i < 50; ++i) {
      if (platform_->focusedElement().secure) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  DesktopSession* session_ = nullptr;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<HelperProcess> helper_;
  fs::path dir_, log_;
  pid_t pid_ = -1;
  std::string id_;
};

TEST_P(TypingInToolkits, TextArrivesExactlyAndPasswordOrForeignFocusIsRefused) {
  ASSERT_TRUE(waitUntilReady()) << GetParam().name << " never showed a readable focus";

  if (GetParam().shows == Toolkit::Shows::entryDialog) {
    EXPECT_EQ(typeText(kText), "");
    // Return confirms the dialog, which closes: the key worked, and the
    // answer says there is no window left to show. Caught while its process
    // is still on the way out, its program can no longer be read, and such
    // a process is never acted on: refused as unapproved.
    EXPECT_THAT(pressKey("return"), ::testing::AnyOf("", "app_not_approved"));
    EXPECT_TRUE(waitForLine(
        log_, [](const std::string& l) { return l == kText; }, 10s))
        << "received: " << ::testing::PrintToString(lines(log_));
    return;
  }
  if (GetParam().shows == Toolkit::Shows::passwordDialog) {
    EXPECT_EQ(typeText(kSecret), "secure_field");
    EXPECT_EQ(pressKey("return"), "secure_field");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(lines(log_).empty()) << ::testing::PrintToString(lines(log_));
    return;
  }

  EXPECT_EQ(typeText(kText), "");
  ASSERT_EQ(pressKey("tab"), "");
  ASSERT_TRUE(focusInPassword()) << "Tab did not reach the password field";
  // Firefox answers for its whole window, slowly on a loaded machine: past
  // the bound the focus counts as unknown, which refuses all the same.
  const std::string secret = typeText(kSecret);
  EXPECT_TRUE(secret == "secure_field" ||
              (GetParam().name == "Firefox" && secret == "focus_unknown"))
      << secret;

  {
    // Refused as "focus_unknown" (the thief shows nothing on the
    // accessibility bus, and an unreadable focus outranks one elsewhere),
    // or as "app_not_frontmost" where the window manager followed the focus.
    FocusThief thief;
    const std::string refusal = typeText(kStolen);
    EXPECT_TRUE(refusal == "focus_unknown" || refusal == "app_not_frontmost") << refusal;
  }

  const std::string exact = "\"text\":\"" + kText + "\"";
  EXPECT_TRUE(waitForLine(
      log_,
      [&](const std::string& l) {
        return l.find("\"entry\"") != std::string::npos && l.find(exact) != std::string::npos;
      },
      10s))
      << "received: " << ::testing::PrintToString(lines(log_));
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : lines(log_)) {
    EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    EXPECT_EQ(line.find(kStolen), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Applications, TypingInToolkits, ::testing::ValuesIn(toolkits()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
