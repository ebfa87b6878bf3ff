/*
 * Runs this test binary a second time inside a private headless sway session and gives the tests
 * of that inner run one shared session. In the outer run, runInsideSession makes a temporary
 * directory, re-executes the binary with a cleared environment under dbus-run-session (as another
 * user when started as root) and returns its exit status; the inner run sees DH_SWAY_SESSION_DIR
 * and gets nullopt. There SwaySession::get launches sway once, then its input devices, reads
 * Xwayland's display and exports what clients need. start and stop track child pids, and the
 * session is destroyed at gtest's global teardown.
 */
#include "sway_session.h"

#include "session_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The user the session runs as when the tests start as root.
constexpr uid_t kSessionUser = 65534;
constexpr const char* kInside = "DH_SWAY_SESSION_DIR";

// Output and errors appended to `output`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& output = "/dev/null") {
  // O_APPEND lets several programs share one log without overwriting each other; only a descriptor
  // that opened is closed below.
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t pid = spawnProcess(argv, {.env = env, .out = out, .err = out});
  if (out >= 0) close(out);
  return pid;
}

// Forks and execs argv searched on PATH, then waits; a failed exec exits 127, and a child killed
// by a signal counts as status 1.
int runAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}


std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A function-local static holds the one session of the process, made on first use by get.
std::unique_ptr<SwaySession>& instance() {
  static std::unique_ptr<SwaySession> session;
  return session;
}

class SessionTeardown : public ::testing::Environment {
 public:
  void TearDown() override { instance().reset(); }
};
// Registered during static initialisation, so the session, and with it sway and every tracked
// child, is torn down when gtest's environments end.
const auto* const kTeardown = ::testing::AddGlobalTestEnvironment(new SessionTeardown);

// Looks only in these three directories, not in PATH.
bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

std::optional<int> runInsideSession(int argc, char** argv) {
  // Already inside the session: the caller runs the tests itself.
  if (std::getenv(kInside)) return std::nullopt;
  // Without sway the tests run in place, where get finds no session directory and every test
  // skips.
  if (!onPath("sway") || !onPath("dbus-run-session")) return std::nullopt;  // the tests skip
  char pattern[] = "/tmp/dh-sway-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  const fs::path runtime = dir / "run";
  fs::create_directory(runtime);
  // The top directory must be enterable by the session's user, while the runtime directory stays
  // private to it.
  chmod(pattern, 0755);
  chmod(runtime.c_str(), 0700);
  const bool root = getuid() == 0;
  // As root, both directories go to the session's user, since the inner run works as that user.
  if (root) {
    for (const fs::path& p : {dir, runtime})
      if (chown(p.c_str(), kSessionUser, kSessionUser) != 0) return 1;
  }
  std::vector<std::string> command;
  if (root)
    command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Nothing of the caller's session may leak in: a fresh environment.
  command.insert(command.end(),
                 {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir.string(),
                  "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + runtime.string(),
                  std::string(kInside) + "=" + dir.string(), "dbus-run-session", "--"});
  char self[4096];
  // readlink does not terminate the name, so its length n is used and one byte is left spare.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  command.push_back(std::string(self, static_cast<size_t>(n)));
  // The session's user runs this binary and the build's programs: a build
  // tree only root can enter (under /root, say) cannot serve as one.
  if (root && runAndWait({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test",
                          "-x", command.back()}) != 0) {
    std::fprintf(stderr,
                 "sway refuses to run as root, and uid 65534 cannot run %s: build in a tree "
                 "every user can read (e.g. under /tmp or /srv)\n",
                 command.back().c_str());
    return 1;
  }
  // The outer run's arguments, such as test filters, pass on to the inner run after the binary's
  // path.
  for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
  int status = runAndWait(command);
  std::error_code ec;
  // The directory goes whatever the status; a removal error is ignored.
  fs::remove_all(dir, ec);
  return status;
}

SwaySession* SwaySession::get() {
  // tried latches on the first call, so a failed or absent session is never retried and later
  // calls return null.
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!std::getenv(kInside)) return nullptr;
    std::unique_ptr<SwaySession> s(new SwaySession());
    if (!s->launch()) {
      ADD_FAILURE() << "the sway session did not start";
      return nullptr;
    }
    // Only a launched session is kept; a failed one is destroyed here, which stops the children it
    // had already started.
    instance() = std::move(s);
  }
  return instance().get();
}

std::string SwaySession::devicesProgram() { return DH_SESSION_DEVICES; }

bool SwaySession::launch() {
  // Both variables come from the environment runInsideSession hands the inner run.
  dir_ = std::getenv(kInside);
  const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path config = dir_ / "sway.conf";
  std::ofstream(config) << "output * mode 1920x1080 position 0 0\n"
                        << "seat * hide_cursor 100\n"
                        << "xwayland force\n";
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  installEntries();
  pid_t sway = spawn({"sway", "-c", config.string()},
                     {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                     dir_ / "sway.log");
  if (sway <= 0) return false;
  children_.push_back(sway);
  // The same pattern swaySocketPath builds: runtime directory, uid and sway's pid.
  const fs::path ipc = runtime / ("sway-ipc." + std::to_string(getuid()) + "." +
                                  std::to_string(sway) + ".sock");
  if (!waitUntil([&] { return fs::exists(ipc) && fs::exists(runtime / "wayland-1"); }, 10s))
    return false;
  setenv("SWAYSOCK", ipc.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-1", 1);
  // The pointer first: without one sway 1.7 does not survive Xwayland's
  // pointer going away.
  children_.push_back(spawn({devicesProgram()}, {}, dir_ / "devices.log"));
  if (!waitUntil([&] { return readFile(dir_ / "devices.log").find("ready") != std::string::npos; },
                 10s))
    return false;
  // Xwayland's display, as sway hands it to what it starts.
  const fs::path display = dir_ / "display";
  // Only sway knows Xwayland's display, so sway is asked to exec a shell that writes $DISPLAY to a
  // file, retried about every 100ms until the file begins with ':'.
  if (!waitUntil(
          [&] {
            command("exec echo $DISPLAY > " + display.string());
            std::this_thread::sleep_for(100ms);
            return readFile(display).starts_with(":");
          },
          10s))
    return false;
  std::string name = readFile(display);
  // Drops the newline echo appended.
  name.erase(name.find_last_not_of("\n") + 1);
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("NO_AT_BRIDGE");
  if (fs::exists("/usr/libexec/at-spi-bus-launcher"))
    start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
  std::this_thread::sleep_for(300ms);
  setAccessibility(true);
  // The stand-in devices are the user's own: the helper may trust them.
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS", fs::path(devicesProgram()).filename().c_str(), 1);
  return true;
}

void SwaySession::installEntries() {
  fs::create_directories(dataHome() / "applications");
  std::ofstream entry(dataHome() / "applications" / "dev.desktophelper.Launched.desktop");
  entry << "[Desktop Entry]\nType=Application\nName=Launched Probe\n"
        << "Exec=" << DH_PROBE << " --log " << launchedLog().string()
        << " --id dev.desktophelper.Launched --title \"Launched Probe\" %U\n";
}

std::string SwaySession::command(const std::string& text) { return swaymsg({text}); }

std::string SwaySession::tree() { return swaymsg({"-r", "-t", "get_tree"}); }

// The old output is removed first so a run that writes nothing returns "" rather than the previous
// reply; output and errors both land in the returned text.
std::string SwaySession::swaymsg(const std::vector<std::string>& args) {
  const fs::path out = dir_ / "swaymsg.out";
  std::error_code ec;
  fs::remove(out, ec);
  std::vector<std::string> argv = {"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, {}, out);
  int status;
  // The exit status is not inspected: failures show only as text.
  waitpid(pid, &status, 0);
  return readFile(out);
}

void SwaySession::setAccessibility(bool on) { setAccessibilitySwitch(on); }

pid_t SwaySession::start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  pid_t pid = spawn(argv, env, dir_ / "programs.log");
  if (pid > 0) children_.push_back(pid);
  return pid;
}

// Non-positive pids, as a failed spawn or an unset probe leaves them, are ignored.
void SwaySession::stop(pid_t pid) {
  if (pid <= 0) return;
  stopProcess(pid);
  // Erasing the pid keeps the destructor from stopping it a second time.
  std::erase(children_, pid);
}

// sway was pushed first, so walking in reverse stops it last.
SwaySession::~SwaySession() {
  // Applications first, the compositor last.
  std::vector<pid_t> all = children_;
  for (auto it = all.rbegin(); it != all.rend(); ++it) stop(*it);
}
