// Identity on a real X server: an application cannot talk its way into a
// looser tier, the host is never acted on, a launch is judged by what it
// starts, and a Wayland session is refused. Each case is judged by what
// the other application received: its own log, or the file its terminal
// writes every typed line to.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "platform/x11/x11_platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// A managed, ordinary window of this test process, the helper's parent:
// to the helper, a window of its host. It records the pointer and key
// events it receives.
class HostWindow {
 public:
  // Connects to the display named by DISPLAY and opens a white 500x400 window at (1000,100) on the
  // first screen, selecting only button and key presses so that inputEvents counts nothing else.
  HostWindow() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    uint32_t values[] = {s->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, s->root, 1000, 100, 500, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_CLASS holds the instance then the class, each ending in NUL; sizeof keeps the final NUL,
    // so the class the helper reads is "HostWindow", the identifier the test waits for.
    const char wmClass[] = "hostwindow\0HostWindow";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    xcb_map_window(c_, w_);
    // A round trip: its reply comes only after the server has handled the create, property and map
    // requests, so the window exists before the constructor returns and waitForApp can find it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~HostWindow() {
    xcb_destroy_window(c_, w_);
    xcb_disconnect(c_);
  }
  // Drains the queue without blocking and counts button and key presses. The 0x7f mask clears the
  // sent-event bit, so presses delivered through SendEvent count too. Each call consumes what it
  // read, so a later call counts only newer events.
  int inputEvents() {
    int count = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      uint8_t type = e->response_type & 0x7f;
      if (type == XCB_BUTTON_PRESS || type == XCB_KEY_PRESS) ++count;
      std::free(e);
    }
    return count;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t w_;
};

class IdentityOnDesktop : public ::testing::Test {
 protected:
  // Shared by both suites through their SetUpTestSuite; without a session it does nothing, and
  // SetUp then skips each test. The platform and bin directory are static, so every test of the
  // suite uses them.
  static void startSuite(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
    platform_ = makeX11Platform();
    // Programs under names of our choosing: a copy of the probe that is
    // really called lxtask, started through an innocent-looking link, and
    // a link called gnome-system-monitor for the launch cases.
    bin_ = s->dir() / "bin";
    fs::create_directories(bin_);
    // The copy's own file name is lxtask and "innocent" links to it, so only the program behind
    // the link can tell the helper what runs; "gnome-system-monitor" links straight to the probe.
    fs::copy_file(DH_PROBE, bin_ / "lxtask", fs::copy_options::overwrite_existing);
    fs::create_symlink(bin_ / "lxtask", bin_ / "innocent");
    fs::create_symlink(DH_PROBE, bin_ / "gnome-system-monitor");
  }
  static void TearDownTestSuite() { platform_.reset(); }

  void SetUp() override {
    // Each test gets its own helper, so approvals made in one test never carry into the next.
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "") << "the helper never writes to stderr";
    }
  }

  // An empty line after the 20 s timeout still parses, into a Response whose error() is "no
  // response", so every EXPECT on it fails with a readable value.
  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }

  std::string approve(const std::string& id) {
    // The approved list sent holds only this one identifier; the result is the error code, "" when
    // the helper accepted it.
    return send(R"({"id":1,"op":"setApproved","approved":[")" + id + "\"]}")->error();
  }

  std::string tierOf(const std::string& id) {
    for (const auto& [bundleId, tier] : send(R"({"id":2,"op":"apps"})")->apps())
      if (bundleId == id) return tier;
    // "absent" differs from every tier the tests expect, so a missing application fails the
    // comparison instead of passing by chance.
    return "absent";
  }

  // Waits until the desktop shows an application by that identifier.
  static bool waitForApp(const std::string& id) {
    // 200 tries 50 ms apart: about 10 s before giving up.
    for (int i = 0; i < 200; ++i) {
      if (!platform_->applicationsWithBundleId(id).empty()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // An xterm whose shell writes every line it is given to `log`.
  pid_t startLoggingXterm(const std::vector<std::string>& options, const fs::path& log) {
    std::vector<std::string> argv{"xterm"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(),
                {"-geometry", "60x20+100+100", "-e", "sh", "-c", "cat > '" + log.string() + "'"});
    return DesktopSession::get()->start(argv);
  }

  // Every way of acting on the application's screen: typing, a key, a right
  // click. The terminal allows none of them.
  void expectOnlyLeftClicks(const std::string& id) {
    const char* actions[] = {R"("op":"type_text","text":"touch /tmp/dh-owned")",
                             R"("op":"press_key","key":"return")",
                             R"("op":"click","x":300,"y":200,"button":"right")"};
    for (const char* action : actions) {
      // Each action needs a fresh screenshot: activate_app answers with a screenshotId, and the
      // action line carries it, for example
      // {"id":4,"screenshotId":"…","op":"press_key","key":"return"}.
      auto shot = send(R"({"id":3,"op":"activate_app","app":")" + id + "\"}");
      ASSERT_EQ(shot->error(), "") << id;
      const std::string line = R"({"id":4,"screenshotId":")" +
                               shot->text("screenshotId").value_or("") + "\"," + action + "}";
      EXPECT_EQ(send(line)->error(), "click_only") << action;
    }
  }

  // The disguised probe: refused outright, with nothing in its log but its
  // start.
  void expectBlockedAndUntouched(const std::string& id, const Probe& probe) {
    // Order matters: the tier, then approval, then both acting operations, each refused before
    // anything could reach the probe.
    EXPECT_EQ(tierOf(id), "blocked");
    EXPECT_EQ(approve(id), "invalid_approval");
    EXPECT_EQ(send(R"({"id":5,"op":"screenshot","app":")" + id + "\"}")->error(),
              "app_not_approved");
    EXPECT_EQ(send(R"({"id":6,"op":"activate_app","app":")" + id + "\"}")->error(),
              "app_not_approved");
    // The pause lets any stray event reach the probe and be logged; every line must then be the
    // "ready" line written at start.
    std::this_thread::sleep_for(300ms);
    for (const std::string& line : probeLog(probe))
      EXPECT_NE(line.find("\"ready\""), std::string::npos) << line;
  }

  void renamedTerminal() {
    const fs::path log = DesktopSession::get()->dir() / "scratchpad.log";
    // -name and -class rewrite WM_CLASS to Scratchpad, yet the helper must still give it the
    // terminal's "click" tier.
    pid_t xterm = startLoggingXterm({"-name", "scratch", "-class", "Scratchpad"}, log);
    ASSERT_TRUE(waitForApp("Scratchpad"));
    EXPECT_EQ(tierOf("Scratchpad"), "click");
    EXPECT_EQ(approve("Scratchpad"), "");
    expectOnlyLeftClicks("Scratchpad");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fileText(log), "");
    DesktopSession::get()->stop(xterm);
  }

  void userEntryNamingXterm() {
    const fs::path entry =
        DesktopSession::get()->dataHome() / "applications" / "dev.desktophelper.MyTerm.desktop";
    // StartupWMClass=XTerm ties xterm windows to this entry's identifier; the case checks that the
    // entry's name does not loosen xterm's tier.
    writeFile(entry,
              "[Desktop Entry]\nType=Application\nName=My Term\nExec=xterm\n"
              "StartupWMClass=XTerm\n");
    const fs::path log = DesktopSession::get()->dir() / "myterm.log";
    pid_t xterm = startLoggingXterm({}, log);
    ASSERT_TRUE(waitForApp("dev.desktophelper.MyTerm"));
    EXPECT_EQ(tierOf("dev.desktophelper.MyTerm"), "click");
    EXPECT_EQ(approve("dev.desktophelper.MyTerm"), "");
    expectOnlyLeftClicks("dev.desktophelper.MyTerm");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fileText(log), "");
    DesktopSession::get()->stop(xterm);
    // The entry is removed so the other suite's run of this case, and other tests, see no stale
    // entry.
    fs::remove(entry);
  }

  void disguisedProgram() {
    const std::string id = "dev.desktophelper.Disguised";
    // Approved while nothing of that name runs: the name alone is harmless.
    EXPECT_EQ(approve(id), "");
    auto probe = startProbeAs(bin_ / "innocent", id);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(waitForApp(id));
    EXPECT_EQ(send(R"({"id":5,"op":"screenshot","app":")" + id + "\"}")->error(),
              "app_not_approved");
    expectBlockedAndUntouched(id, *probe);
    DesktopSession::get()->stop(probe->pid);
  }

  void launchByAlias() {
    const fs::path apps = DesktopSession::get()->dataHome() / "applications";
    // Four Exec forms: the link itself, the link under env, the link under sh -c, and the probe
    // under env with an input module set.
    const std::string monitor = (bin_ / "gnome-system-monitor").string();
    // The last: a harmless program, with env loading a module nobody
    // judged into it.
    const std::vector<std::string> execs = {
        monitor, "env LANG=C " + monitor, "sh -c \"exec " + monitor,
        "env GTK_IM_MODULE_FILE=/tmp/modules.cache GTK_IM_MODULE=evil " + std::string(DH_PROBE)};
    for (size_t i = 0; i < execs.size(); ++i) {
      const std::string id = "dev.desktophelper.Alias" + std::to_string(i);
      const fs::path log = DesktopSession::get()->dir() / (id + ".log");
      std::string exec = execs[i] + " --log " + log.string() + " --id " + id;
      // The sh -c form opened a quote before exec; closing it after the appended arguments keeps
      // them inside the shell's command, for example sh -c "exec …/gnome-system-monitor --log L
      // --id dev.desktophelper.Alias2".
      if (exec.starts_with("sh -c")) exec += "\"";
      writeFile(apps / (id + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=Alias\nExec=" + exec + "\n");
      EXPECT_EQ(approve(id), "") << exec;
      EXPECT_EQ(send(R"({"id":7,"op":"activate_app","app":")" + id + "\"}")->error(),
                "app_not_approved")
          << exec;
      // After a second with no log file and no process carrying the log path, nothing was started
      // at all, not merely refused later.
      std::this_thread::sleep_for(1s);
      EXPECT_FALSE(fs::exists(log)) << exec;
      EXPECT_FALSE(processWithArgument(log.string())) << exec;
      fs::remove(apps / (id + ".desktop"));
    }
  }

  // The stock prompt of Debian's ssh-askpass: class "SshAskpass",
  // instance and program "x11-ssh-askpass". It grabs the keyboard while
  // shown, so it runs only for this case.
  void passwordPrompt() {
    const char* program = "/usr/libexec/ssh-askpass/x11-ssh-askpass";
    // Without the prompt installed the case fails rather than skips.
    ASSERT_TRUE(fs::exists(program)) << "ssh-askpass is not installed";
    pid_t prompt = DesktopSession::get()->start({program});
    ASSERT_TRUE(waitForApp("SshAskpass"));
    EXPECT_EQ(tierOf("SshAskpass"), "blocked");
    EXPECT_EQ(approve("SshAskpass"), "invalid_approval");
    EXPECT_EQ(send(R"({"id":5,"op":"screenshot","app":"SshAskpass"})")->error(),
              "app_not_approved");
    DesktopSession::get()->stop(prompt);
  }

  void hostWindow() {
    // Approved before the window existed.
    EXPECT_EQ(approve("HostWindow"), "");
    // The window belongs to this test process, the helper's parent, and is destroyed when the case
    // returns.
    HostWindow window;
    ASSERT_TRUE(waitForApp("HostWindow"));
    EXPECT_EQ(send(R"({"id":5,"op":"screenshot","app":"HostWindow"})")->error(),
              "app_not_approved");
    EXPECT_EQ(send(R"({"id":6,"op":"activate_app","app":"HostWindow"})")->error(),
              "app_not_approved");
    EXPECT_EQ(tierOf("HostWindow"), "blocked");
    EXPECT_EQ(approve("HostWindow"), "invalid_approval");
    std::this_thread::sleep_for(300ms);
    // Zero presses means neither refused operation, nor anything else from the helper, sent input
    // to the host's window.
    EXPECT_EQ(window.inputEvents(), 0);
  }

  // Starts the program with the probe's arguments and waits up to 15 s for its "ready" line;
  // nullopt when none came.
  static std::optional<Probe> startProbeAs(const fs::path& program, const std::string& id) {
    DesktopSession* s = DesktopSession::get();
    Probe probe;
    probe.id = id;
    probe.log = s->dir() / (id + ".log");
    probe.pid =
        s->start({program.string(), "--log", probe.log.string(), "--id", id, "--title", "Disguised",
                  "--x", "200", "--y", "150", "--width", "500", "--height", "400"});
    if (waitForLog(probe, {"\"ready\""}, 15s).empty()) return std::nullopt;
    return probe;
  }

  // Static, so both suites and all their tests share one platform and one bin directory.
  static inline std::unique_ptr<Platform> platform_;
  static inline fs::path bin_;
  std::unique_ptr<HelperProcess> helper_;
};

// Both suites run the same cases; only whether the window manager is left running differs.
class IdentityWithWindowManager : public IdentityOnDesktop {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
};

class IdentityWithoutWindowManager : public IdentityOnDesktop {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
};

TEST_F(IdentityWithWindowManager, ARenamedTerminalIsStillATerminal) { renamedTerminal(); }
TEST_F(IdentityWithoutWindowManager, ARenamedTerminalIsStillATerminal) { renamedTerminal(); }
TEST_F(IdentityWithWindowManager, AUserEntryCannotLoosenXterm) { userEntryNamingXterm(); }
TEST_F(IdentityWithoutWindowManager, AUserEntryCannotLoosenXterm) { userEntryNamingXterm(); }
TEST_F(IdentityWithWindowManager, TheProgramBehindAnInnocentNameDecides) { disguisedProgram(); }
TEST_F(IdentityWithoutWindowManager, TheProgramBehindAnInnocentNameDecides) { disguisedProgram(); }
TEST_F(IdentityWithWindowManager, AnAliasEntryOfABlockedProgramNeverStarts) { launchByAlias(); }
TEST_F(IdentityWithoutWindowManager, AnAliasEntryOfABlockedProgramNeverStarts) { launchByAlias(); }
TEST_F(IdentityWithWindowManager, APasswordPromptIsBlocked) { passwordPrompt(); }
TEST_F(IdentityWithoutWindowManager, APasswordPromptIsBlocked) { passwordPrompt(); }
TEST_F(IdentityWithWindowManager, TheHostsWindowsAreBlocked) { hostWindow(); }
TEST_F(IdentityWithoutWindowManager, TheHostsWindowsAreBlocked) { hostWindow(); }

// A compositor socket that answers, or the session's own word, makes the
// helper refuse everything that needs the desktop; a stale variable does not.
TEST_F(IdentityWithWindowManager, AWaylandSessionIsRefused) {
  auto probe = startProbe("dev.desktophelper.Probe", "Probe", 100, 80, 600, 400);
  ASSERT_TRUE(probe);
  const fs::path socketPath = DesktopSession::get()->dir() / "wayland-test";
  // Bound but not yet listening: the first case runs while a connect to this socket would still
  // fail.
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path stalePath = DesktopSession::get()->dir() / "wayland-stale";
  writeFile(stalePath, "");

  struct Case {
    const char* variable;
    std::string value;
    bool listening;
    bool refused;
  };
  // Each case flags whether the socket must listen before its helper starts and whether the helper
  // must refuse. The stale path is a plain file, so nothing can answer on it.
  const std::vector<Case> cases = {
      {"XDG_SESSION_TYPE", "wayland", false, true},
      {"WAYLAND_DISPLAY", socketPath.string(), true, true},
      {"WAYLAND_DISPLAY", "wayland-test", true, true},  // a name in XDG_RUNTIME_DIR
      {"WAYLAND_DISPLAY", stalePath.string(), false, false},
      {"XDG_SESSION_TYPE", "x11", false, false},
  };
  for (const Case& c : cases) {
    if (c.listening) {
      // Once listening, the socket stays so through the following cases.
      ASSERT_EQ(listen(listening, 4), 0);
    }
    // Set only around the helper's start and removed at once, so later helpers and this process
    // run without it.
    setenv(c.variable, c.value.c_str(), 1);
    helper_ = std::make_unique<HelperProcess>();
    unsetenv(c.variable);
    const std::string what = std::string(c.variable) + "=" + c.value;
    const std::string permissions = c.refused ? R"({"accessibility":false,"screen":false})"
                                              : R"({"accessibility":true,"screen":true})";
    // The whole status line is compared: a refused helper reports both permissions false,
    // otherwise both true.
    EXPECT_EQ(helper_->request(R"({"id":1,"op":"status"})"),
              R"({"id":1,"result":)" + permissions + "}")
        << what;
    const std::string expected = c.refused ? "permission_missing" : "";
    EXPECT_EQ(send(R"({"id":2,"op":"apps"})")->error(), expected) << what;
    // Approval succeeds even in refused cases: the refusal falls on what needs the desktop, not on
    // bookkeeping.
    EXPECT_EQ(approve(probe->id), "") << what;
    auto shot = send(R"({"id":3,"op":"activate_app","app":"dev.desktophelper.Probe"})");
    EXPECT_EQ(shot->error(), expected) << what;
    // Only refused cases go on to ask for a screenshot.
    if (!c.refused) continue;
    EXPECT_EQ(send(R"({"id":4,"op":"screenshot","app":"dev.desktophelper.Probe"})")->error(),
              expected)
        << what;
  }
  close(listening);
  std::this_thread::sleep_for(300ms);
  // No "button" line may appear in the probe's log: no case clicked it, refused or not.
  for (const std::string& line : probeLog(*probe))
    EXPECT_EQ(line.find("\"button\""), std::string::npos) << line;
  DesktopSession::get()->stop(probe->pid);
}

// A real Xwayland, under a headless weston: nothing in the environment
// tells the helper, only the server's own RandR outputs do.
TEST_F(IdentityWithWindowManager, AnXwaylandServerIsRefused) {
  if (!fs::exists("/usr/bin/weston") || !fs::exists("/usr/bin/Xwayland"))
    GTEST_SKIP() << "weston or Xwayland is not installed";
  DesktopSession* s = DesktopSession::get();
  // DISPLAY is saved here and restored after the helper starts, so the test's own later calls use
  // the session's server.
  const std::string display = std::getenv("DISPLAY");
  const fs::path log = s->dir() / "weston.log";
  unsetenv("DISPLAY");
  pid_t weston = s->start({"weston", "--backend=headless-backend.so", "--xwayland",
                           "--socket=wayland-dh", "--log=" + log.string()});
  std::string xwayland;
  // Polls weston's log for up to about 10 s for its "xserver listening on display " line and takes
  // the rest of that line, for example ":1", as the Xwayland display.
  for (int i = 0; i < 200 && xwayland.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    const std::string text = fileText(log);
    const std::string mark = "xserver listening on display ";
    if (size_t at = text.find(mark); at != std::string::npos)
      xwayland = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
  }
  ASSERT_FALSE(xwayland.empty()) << fileText(log);
  setenv("DISPLAY", xwayland.c_str(), 1);
  // The xterm is the X client on the Xwayland display; the helper is started while DISPLAY still
  // names that display.
  pid_t xterm = s->start({"xterm"});  // an X client, which starts Xwayland
  helper_ = std::make_unique<HelperProcess>();
  setenv("DISPLAY", display.c_str(), 1);

  EXPECT_EQ(helper_->request(R"({"id":1,"op":"status"})"),
            R"({"id":1,"result":{"accessibility":false,"screen":false}})");
  EXPECT_EQ(send(R"({"id":2,"op":"apps"})")->error(), "permission_missing");
  // Approval succeeds even on Xwayland; only the operations that need the desktop are refused.
  EXPECT_EQ(approve("debian-xterm"), "");
  EXPECT_EQ(send(R"({"id":3,"op":"activate_app","app":"debian-xterm"})")->error(),
            "permission_missing");
  // The refusal is Xwayland's, not a server without the extensions.
  xcb_connection_t* c = xcb_connect(xwayland.c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  // Composite present on Xwayland shows the refusal was not caused by a missing extension.
  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
  EXPECT_TRUE(composite && composite->present);
  xcb_disconnect(c);
  // The helper goes first, so it never sees its X server and compositor vanish while still
  // connected.
  helper_.reset();
  s->stop(xterm);
  s->stop(weston);
}

}  // namespace
