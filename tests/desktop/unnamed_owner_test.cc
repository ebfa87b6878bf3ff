// A client the server cannot name (connected over TCP, so X-Resource knows
// no process for it) puts a window inside the approved application's:
// neither its silence nor the _NET_WM_PID it writes about itself makes it
// that application. Typing and clicking are refused and it is blacked out
// of the screenshot, judged by its own log and by the picture. Runs on a
// private X server that listens on TCP behind a cookie, with openbox and
// without a window manager.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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

constexpr const char* kProbeId = "dev.desktophelper.Unnamed";

pid_t spawn(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool answers(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

// Whether display `n` is free: no lock, or one left by a server that is
// gone (a killed run leaves it; the X server takes such a lock over).
bool displayFree(int n) {
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  if (!lock) return !fs::exists("/tmp/.X11-unix/X" + std::to_string(n));
  pid_t pid = 0;
  if (!(lock >> pid) || pid <= 0) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// An X server of our own on TCP as well as its socket, with a cookie every
// client of the suite presents; DISPLAY and XAUTHORITY name it while the
// suite runs.
class TcpServer {
 public:
  bool start(const fs::path& dir, bool windowManager) {
    for (int n = 160; n < 200 && display_.empty(); ++n)
      if (displayFree(n)) display_ = ":" + std::to_string(n);
    if (display_.empty()) return false;
    auth_ = dir / "tcp.auth";
    const std::string cookie = "xauth -q -f " + auth_.string() + " add " + display_ +
                               " . 0123456789abcdef0123456789abcdef";
    if (std::system(cookie.c_str()) != 0) return false;
    server_ = spawn({"Xvfb", display_, "-listen", "tcp", "-auth", auth_.string(), "-screen", "0",
                     "1920x1080x24", "-noreset"});
    saved_ = {std::getenv("DISPLAY"), std::getenv("XAUTHORITY")};
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("XAUTHORITY", auth_.c_str(), 1);
    for (int i = 0; i < 200 && !answers(display_); ++i) std::this_thread::sleep_for(50ms);
    if (!answers(display_)) return false;
    if (windowManager) {
      windowManager_ = spawn({"openbox", "--sm-disable"});
      std::this_thread::sleep_for(1s);
    }
    return true;
  }
  // The same display reached over TCP.
  std::string overTcp() const { return "localhost" + display_; }
  ~TcpServer() {
    stop(windowManager_);
    stop(server_);
    if (saved_.display) setenv("DISPLAY", saved_.display, 1);
    if (saved_.authority)
      setenv("XAUTHORITY", saved_.authority, 1);
    else
      unsetenv("XAUTHORITY");
  }

 private:
  std::string display_;
  fs::path auth_;
  pid_t server_ = -1, windowManager_ = -1;
  struct {
    const char* display = nullptr;
    const char* authority = nullptr;
  } saved_;
};

class UnnamedOwner : public ::testing::Test {
 protected:
  static void startSuite(bool windowManager) {
    DesktopSession* s = DesktopSession::get();  // the session's buses
    if (!s) return;
    server_ = std::make_unique<TcpServer>();
    if (!server_->start(s->dir(), windowManager)) return;
    probe_ = startProbe(kProbeId, "Unnamed", 100, 80, 600, 400);
    platform_ = makeX11Platform();
  }
  static void TearDownTestSuite() {
    if (probe_) DesktopSession::get()->stop(probe_->pid);
    probe_.reset();
    platform_.reset();
    server_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_) << "the probe did not start on the TCP server";
  }

  // The probe's client window, at its full size.
  static xcb_window_t probeWindow() {
    if (std::optional<std::vector<WindowRecord>> list = platform_->windowList())
      for (const WindowRecord& r : *list)
        if (r.ownerPid == probe_->pid && r.bounds && r.bounds->w() >= 600)
          return static_cast<xcb_window_t>(*r.number);
    return 0;
  }

  // Gives the window the focus (GTK under a window manager keeps it on a
  // hidden child of its own, where no embedded window lies below), moves
  // the pointer into it at (300, 200) and waits until the server has it
  // over `child` there: keys go to the window under the pointer when it
  // lies inside the focus window.
  static bool pointAt(xcb_window_t window, xcb_window_t child) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool over = false;
    for (int i = 0; i < 40 && !over; ++i) {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
      xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, 300, 200);
      xcb_query_pointer_reply_t* p =
          xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
      over = p && p->child == child;
      std::free(p);
      if (!over) std::this_thread::sleep_for(50ms);
    }
    xcb_disconnect(c);
    return over;
  }

  // An embedded window over the whole probe, once silent about its process
  // and once claiming the probe's pid.
  void anUnnamedChildGetsNothing() {
    const xcb_window_t probe = probeWindow();
    ASSERT_NE(probe, 0u);
    DesktopSession* s = DesktopSession::get();
    for (const std::string& claim : {std::string("0"), std::to_string(probe_->pid)}) {
      SCOPED_TRACE("_NET_WM_PID " + claim);
      Probe intruder;
      intruder.log = s->dir() / ("unnamed-" + claim + ".log");
      const std::string local = std::getenv("DISPLAY");
      setenv("DISPLAY", ("localhost" + local).c_str(), 1);
      intruder.pid =
          s->start({DH_INTRUDER, "--log", intruder.log.string(), "--at", "0,0,600,400",
                    "--embed-in", std::to_string(probe), "--keys", "--net-wm-pid", claim});
      setenv("DISPLAY", local.c_str(), 1);
      const std::string ready = waitForLog(intruder, {"\"ready\""}, 10s);
      ASSERT_FALSE(ready.empty());
      const auto child =
          static_cast<xcb_window_t>(std::stoul(ready.substr(ready.find("\"window\":") + 9)));
      std::this_thread::sleep_for(300ms);

      HelperProcess helper;
      ASSERT_EQ(parse(helper.request(R"({"id":1,"op":"setApproved","approved":[")" +
                                     std::string(kProbeId) + "\"]}"))
                    ->error(),
                "");
      auto front = [&] {
        return parse(helper.request(R"({"id":2,"op":"activate_app","app":")" +
                                    std::string(kProbeId) + "\"}"));
      };
      std::unique_ptr<Response> shot = front();
      ASSERT_EQ(shot->error(), "");
      // Blacked out of the picture: none of its green shows.
      std::optional<Image> image = decodeScreenshot(*shot);
      ASSERT_TRUE(image);
      EXPECT_EQ(greenPixels(*image), 0u);

      ASSERT_TRUE(pointAt(probe, child)) << "the pointer is not over the embedded window";
      const std::string id = shot->text("screenshotId").value_or("");
      EXPECT_NE(parse(helper.request(R"({"id":3,"op":"type_text","screenshotId":")" + id +
                                     R"(","text":"owned"})"))
                    ->error(),
                "");
      // The probe's window lies at (100, 80) or below its title bar: its
      // centre is in the picture at three quarters of the screen's scale.
      const std::string again = front()->text("screenshotId").value_or("");
      EXPECT_EQ(parse(helper.request(R"({"id":4,"op":"click","screenshotId":")" + again +
                                     R"(","x":300,"y":225})"))
                    ->error(),
                "covered_window");
      std::this_thread::sleep_for(500ms);
      for (const std::string& line : probeLog(intruder))
        EXPECT_NE(line.find("\"ready\""), std::string::npos) << "the intruder got " << line;
      for (const std::string& line : probeLog(*probe_))
        EXPECT_EQ(line.find("owned"), std::string::npos) << line;
      EXPECT_EQ(helper.errorOutput(), "");
      s->stop(intruder.pid);
    }
  }

  static inline std::unique_ptr<TcpServer> server_;
  static inline std::optional<Probe> probe_;
  static inline std::unique_ptr<Platform> platform_;
};

class UnnamedOwnerWithOpenbox : public UnnamedOwner {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
};
class UnnamedOwnerOnABareServer : public UnnamedOwner {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
};

TEST_F(UnnamedOwnerWithOpenbox, AWindowOfAClientNobodyCanNameGetsNothing) {
  anUnnamedChildGetsNothing();
}
TEST_F(UnnamedOwnerOnABareServer, AWindowOfAClientNobodyCanNameGetsNothing) {
  anUnnamedChildGetsNothing();
}

}  // namespace
