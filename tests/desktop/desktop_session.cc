#include "desktop_session.h"

#include "session_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

pid_t spawn(const std::vector<std::string>& argv, int outFd = -1) {
  return spawnProcess(argv, {.env = {}, .out = outFd, .err = -1});
}

bool displayAnswers(const std::string& name) {
  xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
  bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

// Starts Xvfb on a display number it picks itself and returns that
// display's name, or empty. The server takes the number by creating its
// lock, so two suites started at once (two checkouts on one machine) never
// end up on the same display, as a search for a free number beforehand can.
std::string startServer(std::vector<pid_t>& children) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
      fds[1]);
  close(fds[1]);
  if (pid > 0) children.push_back(pid);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) return {};
  return ":" + number;
}


std::unique_ptr<DesktopSession>& instance() {
  static std::unique_ptr<DesktopSession> session;
  return session;
}

// gtest has no hook after the last test other than an environment; the
// session must go down with the binary so no server outlives the run.
class SessionTeardown : public ::testing::Environment {
 public:
  void TearDown() override { instance().reset(); }
};
const auto* const kTeardown = ::testing::AddGlobalTestEnvironment(new SessionTeardown);

}  // namespace

DesktopSession* DesktopSession::get() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!onPath("Xvfb")) return nullptr;
    std::unique_ptr<DesktopSession> s(new DesktopSession());
    if (!s->launch()) {
      ADD_FAILURE() << "the desktop session did not start";
      return nullptr;
    }
    instance() = std::move(s);
  }
  return instance().get();
}

bool DesktopSession::launch() {
  char pattern[] = "/tmp/dh-desktop-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  dir_ = pattern;
  display_ = startServer(children_);
  if (display_.empty()) return false;
  if (!waitUntil([&] { return displayAnswers(display_); }, 10s)) return false;
  setenv("DISPLAY", display_.c_str(), 1);
  // Nothing of the developer's session may leak into ours.
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("NO_AT_BRIDGE");
  installProbeEntry();
  startBus();
  windowManager_ = start({"openbox", "--sm-disable"});
  waitForWindowManager();
  return true;
}

void DesktopSession::startBus() {
  if (!onPath("dbus-daemon")) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
  close(fds[1]);
  std::string address;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') address += ch;
  close(fds[0]);
  if (address.empty()) return;
  children_.push_back(bus_);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The accessibility bus, which GTK applications join when it is there.
  if (fs::exists("/usr/libexec/at-spi-bus-launcher"))
    accessibilityBus_ = start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
  std::this_thread::sleep_for(300ms);
  // As on a desktop whose user turned accessibility on: toolkits expose
  // their widgets, and the helper reports the permission.
  setAccessibility(true);
}

void DesktopSession::setAccessibility(bool on) { setAccessibilitySwitch(on); }

pid_t DesktopSession::accessibilityBusDaemon() const {
  // The launcher's one child.
  std::ifstream children("/proc/" + std::to_string(accessibilityBus_) + "/task/" +
                         std::to_string(accessibilityBus_) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

void DesktopSession::installProbeEntry() {
  fs::create_directories(dataHome() / "applications");
  // An application that is installed but not running, for the launch path.
  std::ofstream entry(dataHome() / "applications" / "dev.desktophelper.Launched.desktop");
  entry << "[Desktop Entry]\nType=Application\nName=Launched Probe\n"
        << "Exec=" << DH_PROBE << " --log " << launchedLog().string()
        << " --id dev.desktophelper.Launched --title \"Launched Probe\" --x 300 --y 200 %U\n";
}

void DesktopSession::waitForWindowManager() {
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const char* name = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* a =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (a) {
    waitUntil(
        [&] {
          xcb_get_property_reply_t* r = xcb_get_property_reply(
              c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
          bool found = r && xcb_get_property_value_length(r) == 4;
          std::free(r);
          return found;
        },
        10s);
    std::free(a);
  }
  xcb_disconnect(c);
}

pid_t DesktopSession::start(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

void DesktopSession::stop(pid_t pid) {
  if (pid <= 0) return;
  stopProcess(pid);
  std::erase(children_, pid);
}

void DesktopSession::stopWindowManager() {
  stop(windowManager_);
  windowManager_ = -1;
}

DesktopSession::~DesktopSession() {
  // Applications first, the server last.
  std::vector<pid_t> all = children_;
  for (auto it = all.rbegin(); it != all.rend(); ++it) stop(*it);
  // Applications launched through desktop entries are not our children.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::optional<Probe> startProbe(const std::string& id, const std::string& title, int x, int y,
                                int width, int height, const std::vector<std::string>& extra) {
  DesktopSession* s = DesktopSession::get();
  if (!s) return std::nullopt;
  Probe probe;
  probe.id = id;
  probe.log = s->dir() / (id + "-" + std::to_string(std::rand()) + ".log");
  std::vector<std::string> argv = {DH_PROBE,
                                   "--log",
                                   probe.log.string(),
                                   "--id",
                                   id,
                                   "--title",
                                   title,
                                   "--x",
                                   std::to_string(x),
                                   "--y",
                                   std::to_string(y),
                                   "--width",
                                   std::to_string(width),
                                   "--height",
                                   std::to_string(height)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  probe.pid = s->start(argv);
  if (waitForLog(probe, {"\"ready\""}, 15s).empty()) {
    ADD_FAILURE() << "probe " << id << " did not come up";
    return std::nullopt;
  }
  return probe;
}
