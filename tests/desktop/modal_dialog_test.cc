// An application with a modal dialog in front, as hosts meet it: a save
// prompt. The application keeps the one identifier it had (the dialog
// carries only the program's class, never the application id), and keys
// reach the dialog although GTK 4 marks no window active on the
// accessibility bus. Judged by what the applications did: our GTK 4
// probe's log of the keys its dialog received, and gnome-text-editor's own
// windows.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "platform/x11/x11_platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> logLines(const fs::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool logHas(const fs::path& log, const std::string& needle) {
  return waitUntil([&] {
    const std::vector<std::string> lines = logLines(log);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  });
}

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class ModalDialogWithWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = DesktopSession::get();
    if (!session_) GTEST_SKIP() << "Xvfb is not installed";
    platform_ = makeX11Platform();
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
    helper_.reset();
    if (session_ && pid_ > 0) session_->stop(pid_);
  }

  std::unique_ptr<Response> send(const std::string& line) {
    return parse(helper_->request(line, 30s));
  }
  std::string screenshot(const std::string& app) {
    return send(R"({"id":3,"op":"screenshot","app":")" + app + "\"}")
        ->text("screenshotId")
        .value_or("");
  }
  // The refusal code, "" when the key went out.
  std::string pressKey(const std::string& app, const std::string& key,
                       const std::string& modifiers = "") {
    return send(R"({"id":5,"op":"press_key","screenshotId":")" + screenshot(app) +
                R"(","key":")" + key + "\",\"modifiers\":[" + modifiers + "]}")
        ->error();
  }
  // An input request asked again up to twice when the focus read ran out
  // of its one second: a loaded machine (the whole suite on two cores) can
  // take that long to walk a large application. A refusal posts nothing,
  // and a focus that is never readable is refused every time.
  std::string patiently(const std::function<std::string()>& act) {
    std::string refused;
    for (int attempt = 0; attempt < 3; ++attempt)
      if ((refused = act()) != "focus_unknown") break;
    return refused;
  }
  std::string pressKeyPatiently(const std::string& app, const std::string& key,
                                const std::string& modifiers = "") {
    return patiently([&] { return pressKey(app, key, modifiers); });
  }
  std::string typeText(const std::string& app, const std::string& text) {
    return send(R"({"id":4,"op":"type_text","screenshotId":")" + screenshot(app) +
                R"(","text":")" + text + "\"}")
        ->error();
  }
  // The identifiers "apps" lists for the process.
  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    for (const auto& [id, tier] : send(R"({"id":2,"op":"apps"})")->apps()) ids.push_back(id);
    return ids;
  }
  // Managed windows of the process on screen now.
  size_t windowsOfApp() {
    size_t n = 0;
    for (const WindowRecord& r : platform_->windowList().value_or(std::vector<WindowRecord>{}))
      if (r.ownerPid == pid_) ++n;
    return n;
  }
  // Waits until the application is listed under `id`, approves and
  // activates it.
  bool approveAndActivate(const std::string& id) {
    if (!waitUntil(
            [&] {
              auto app = platform_->applicationWithPid(pid_);
              return app && app->regular && app->bundleId == id;
            },
            30s))
      return false;
    if (send(R"({"id":1,"op":"setApproved","approved":[")" + id + "\"]}")->error() != "")
      return false;
    return waitUntil(
        [&] {
          send(R"({"id":2,"op":"activate_app","app":")" + id + "\"}");
          return platform_->frontmostPid() == pid_;
        },
        10s);
  }

  // Our GTK 4 probe with its dialog up, approved and in front.
  bool startProbeWithDialog(const std::string& kind, const fs::path& log) {
    pid_ = session_->start({DH_PROBE_GTK4, "--log", log.string(), "--dialog", kind});
    return logHas(log, "\"ready\"") && approveAndActivate(kProbeId) &&
           waitUntil([&] { return windowsOfApp() == 2; });
  }

  static constexpr const char* kProbeId = "dev.desktophelper.ProbeGtk4";
  DesktopSession* session_ = nullptr;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<HelperProcess> helper_;
  pid_t pid_ = -1;
};

TEST_F(ModalDialogWithWindowManager, ProbeKeepsItsIdAndItsDialogTakesTabReturnAndEscape) {
  const std::string id = kProbeId;
  const fs::path log = session_->dir() / "modal-probe.log";
  ASSERT_TRUE(startProbeWithDialog("yes", log));

  // The dialog names only the program; the application stays as it was.
  const std::vector<std::string> ids = listedIds();
  EXPECT_THAT(ids, ::testing::Contains(id));
  EXPECT_THAT(ids, ::testing::Not(::testing::Contains("probe_gtk4")));

  EXPECT_EQ(pressKeyPatiently(id, "tab"), "");
  EXPECT_TRUE(logHas(log, R"({"event":"key","window":"dialog","key":"Tab"})"));
  EXPECT_TRUE(logHas(log, R"({"event":"focus","window":"dialog","button":"Discard"})"));
  EXPECT_EQ(pressKeyPatiently(id, "return"), "");
  EXPECT_TRUE(logHas(log, R"({"event":"clicked","window":"dialog","button":"Discard"})"));
  EXPECT_EQ(pressKeyPatiently(id, "escape"), "");
  EXPECT_TRUE(logHas(log, R"({"event":"key","window":"dialog","key":"Escape"})"));
}

// Nothing in the dialog holds the focus, so nothing is marked focused: the
// focus is judged by all the dialog holds (no password field, no
// terminal), and the keys reach the dialog itself.
TEST_F(ModalDialogWithWindowManager, ADialogWithNothingFocusedTakesKeysAllTheSame) {
  const fs::path log = session_->dir() / "modal-unfocusable.log";
  ASSERT_TRUE(startProbeWithDialog("unfocusable", log));
  for (const char* key : {"tab", "return", "escape"}) EXPECT_EQ(pressKeyPatiently(kProbeId, key), "") << key;
  for (const char* name : {"Tab", "Return", "Escape"})
    EXPECT_TRUE(logHas(log, std::string(R"({"event":"key","window":"dialog","key":")") + name +
                                "\"}"))
        << name;
}

TEST_F(ModalDialogWithWindowManager, APasswordFieldInTheDialogIsStillRefused) {
  const std::string id = kProbeId;
  const fs::path log = session_->dir() / "modal-password.log";
  ASSERT_TRUE(startProbeWithDialog("password", log));

  EXPECT_EQ(typeText(id, "hunter2"), "secure_field");
  EXPECT_EQ(pressKey(id, "return"), "secure_field");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : logLines(log)) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("Return"), std::string::npos) << line;
  }
}

// gnome-text-editor's "Save Changes?" prompt marks no window active and no
// element focused on the accessibility bus: the focus is judged by all the
// application holds (no password field, no terminal).
TEST_F(ModalDialogWithWindowManager, TextEditorKeepsItsIdWhileItsSavePromptTakesKeys) {
  if (!onPath("gnome-text-editor")) GTEST_SKIP() << "gnome-text-editor is not installed";
  const std::string id = "org.gnome.TextEditor";
  // A private profile: no drafts of earlier runs, no settings daemon.
  const fs::path home = session_->dir() / "text-editor";
  fs::create_directories(home);
  pid_ = session_->start({"env", "XDG_CONFIG_HOME=" + (home / "config").string(),
                          "XDG_STATE_HOME=" + (home / "state").string(),
                          "XDG_CACHE_HOME=" + (home / "cache").string(),
                          "XDG_DATA_HOME=" + (home / "data").string(), "GSETTINGS_BACKEND=memory",
                          "gnome-text-editor", "--standalone"});
  ASSERT_TRUE(approveAndActivate(id));

  // Some text, then closing the window: it asks whether to save.
  std::unique_ptr<Response> shot = send(R"({"id":6,"op":"screenshot","app":")" + id + "\"}");
  const int64_t x = shot->integer("width").value_or(0) / 2;
  const int64_t y = shot->integer("height").value_or(0) / 2;
  ASSERT_EQ(send(R"({"id":7,"op":"click","screenshotId":")" +
                 shot->text("screenshotId").value_or("") + R"(","x":)" + std::to_string(x) +
                 ",\"y\":" + std::to_string(y) + "}")
                ->error(),
            "");
  // Typing into the editor's main window is only the way to the prompt:
  // its tree is large, and on a machine loaded by the whole suite reading
  // its focus can outlast the one-second bound every time.
  const std::string typed = patiently([&] { return typeText(id, "kept"); });
  if (typed == "focus_unknown") GTEST_SKIP() << "the editor's focus was not read within its bound";
  ASSERT_EQ(typed, "");
  ASSERT_EQ(pressKeyPatiently(id, "w", R"("control")"), "");
  ASSERT_TRUE(waitUntil([&] { return windowsOfApp() == 2; }, 10s)) << "no save prompt appeared";

  const std::vector<std::string> ids = listedIds();
  EXPECT_THAT(ids, ::testing::Contains(id));
  EXPECT_THAT(ids, ::testing::Not(::testing::Contains("gnome-text-editor")));

  // Tab moves within the prompt; Escape dismisses it, leaving the editor.
  EXPECT_EQ(pressKeyPatiently(id, "tab"), "");
  EXPECT_EQ(windowsOfApp(), 2u);
  EXPECT_EQ(pressKeyPatiently(id, "escape"), "");
  EXPECT_TRUE(waitUntil([&] { return windowsOfApp() == 1; })) << "the prompt stayed";
  EXPECT_EQ(kill(pid_, 0), 0) << "the editor quit";
  // The id the host used while the prompt was up still works without it.
  EXPECT_NE(screenshot(id), "");
}

// --check on the test session: nothing missing; with the accessibility
// switch off, exactly that.
TEST_F(ModalDialogWithWindowManager, CheckSwitchSeesTheSessionAsItIs) {
  const fs::path out = session_->dir() / "check.out", err = session_->dir() / "check.err";
  const std::string run =
      std::string(DH_BINARY) + " --check >'" + out.string() + "' 2>'" + err.string() + "'";
  EXPECT_EQ(std::system(run.c_str()), 0) << fileText(err);
  EXPECT_NE(fileText(out).find("nothing missing"), std::string::npos);

  session_->setAccessibility(false);
  const int status = std::system(run.c_str());
  session_->setAccessibility(true);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string said = fileText(err);
  EXPECT_EQ(said.rfind("desktop-helper --check: missing: the accessibility switch is off", 0), 0u)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
