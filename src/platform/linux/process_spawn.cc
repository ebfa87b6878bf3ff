#include "platform/linux/process_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "platform/platform.h"

extern char** environ;

namespace {

bool readAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

void writeAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= n;
  }
}

// The kernel's own form of a signal action, for the signals the C library
// keeps to itself and will not touch (an ignored one stays ignored across
// exec, so they must be reset too).
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// In the child, before exec: only calls that are safe after fork.
void resetSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  const KernelAction kernelDefault{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (sigaction(sig, &action, nullptr) != 0)
      syscall(SYS_rt_sigaction, sig, &kernelDefault, nullptr, sizeof kernelDefault.mask);
  }
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
}

// Every descriptor from 3 up closes at exec; `keep` (close-on-exec itself)
// stays usable until then to report a failed exec.
void closeDescriptorsAtExec(int keep) {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Older systems: close them one by one.
  rlimit limit{};
  const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                      : 1 << 16;
  for (int fd = 3; fd < top; ++fd)
    if (fd != keep) close(fd);
}

bool passesToLaunch(std::string_view entry) {
  static constexpr std::string_view kNames[] = {
      "HOME",
      "USER",
      "LOGNAME",
      "SHELL",
      "PATH",
      "LANG",
      "LANGUAGE",
      "TZ",
      "DISPLAY",
      "XAUTHORITY",
      // a Wayland session's display and compositor: without them a
      // launched application would fall back to Xwayland, or fail
      "WAYLAND_DISPLAY",
      "SWAYSOCK",
      "DBUS_SESSION_BUS_ADDRESS",
      "AT_SPI_BUS_ADDRESS",
      "DESKTOP_SESSION",
      "GDK_BACKEND",
      "GTK_MODULES",
      "GTK_THEME",
      "GTK_IM_MODULE",
      "QT_IM_MODULE",
      "XMODIFIERS",
      "QT_QPA_PLATFORMTHEME",
      "QT_ACCESSIBILITY",
      "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
  };
  const size_t eq = entry.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  const std::string_view name = entry.substr(0, eq);
  if (name.starts_with("LC_") || name.starts_with("XDG_")) return true;
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace

// PATH lookup done before forking: the child may only call functions that
// are safe after fork in a threaded process.
std::string programPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;  // the current directory is no place to look for programs
    std::string candidate = dir;
    candidate += '/';
    candidate += program;
    if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
      return candidate;
  }
  return {};
}

std::optional<std::filesystem::path> installedProgram(const std::string& program) {
  const std::string found = programPath(program);
  if (found.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(found, error);
  if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
  return real;
}

std::vector<std::string> launchEnvironment(char** environment) {
  std::vector<std::string> kept;
  for (char** e = environment; e && *e; ++e)
    if (passesToLaunch(*e)) kept.emplace_back(*e);
  return kept;
}

pid_t spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw PlatformError("nothing to start");
  std::string path = programPath(argv[0]);
  if (path.empty()) throw PlatformError("program not found: " + argv[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> environment = launchEnvironment(environ);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw PlatformError("cannot create a pipe");
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    throw PlatformError("cannot fork");
  }
  if (middle == 0) {
    close(report[0]);
    setsid();
    pid_t child = fork();
    if (child == 0) {
      resetSignals();
      closeDescriptorsAtExec(report[1]);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
      execve(path.c_str(), args.data(), envp.data());
      int error = errno;
      writeAll(report[1], &error, sizeof error);
      _exit(127);
    }
    writeAll(report[1], &child, sizeof child);
    _exit(child < 0 ? 1 : 0);
  }
  close(report[1]);
  pid_t child = -1;
  bool gotPid = readAll(report[0], &child, sizeof child);
  int execError = 0;
  bool failed = gotPid && child > 0 && readAll(report[0], &execError, sizeof execError);
  close(report[0]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!gotPid || child <= 0) throw PlatformError("cannot start " + argv[0]);
  if (failed) throw PlatformError("cannot start " + argv[0] + ": " + std::strerror(execError));
  return child;
}
