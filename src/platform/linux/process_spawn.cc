#include "platform/linux/process_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Every descriptor from 3 up closes at exec; `program` and `report`
// (close-on-exec themselves) stay usable until then, to run the program
// and to report a failed exec.
void closeDescriptorsAtExec(int program, int report) {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Older systems: close them one by one.
  rlimit limit{};
  const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                      : 1 << 16;
  for (int fd = 3; fd < top; ++fd)
    if (fd != program && fd != report) close(fd);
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

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}

std::optional<OpenedProgram> openProgram(std::vector<std::string> argv,
                                         std::vector<std::string> assignments) {
  if (argv.empty()) return std::nullopt;
  const std::string found = programPath(argv[0]);
  if (found.empty()) return std::nullopt;
  // Not blocking on a FIFO put in the program's place, and read once for
  // its first bytes.
  OpenedProgram program;
  program.file = OwnedFd(open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (program.file.get() < 0) return std::nullopt;
  struct stat s {};
  if (fstat(program.file.get(), &s) != 0 || !S_ISREG(s.st_mode) || !(s.st_mode & 0111))
    return std::nullopt;
  program.device = s.st_dev;
  program.inode = s.st_ino;
  // What the open file is, asked of the descriptor, not of the name.
  std::error_code error;
  program.path = std::filesystem::read_symlink(
      "/proc/self/fd/" + std::to_string(program.file.get()), error);
  if (error || program.path.empty() || program.path.native().front() != '/')
    return std::nullopt;
  char start[2] = {};
  program.script = pread(program.file.get(), start, 2, 0) == 2 && start[0] == '#' &&
                   start[1] == '!';
  program.argv = std::move(argv);
  program.assignments = std::move(assignments);
  return program;
}

std::vector<std::string> launchEnvironment(char** environment) {
  std::vector<std::string> kept;
  for (char** e = environment; e && *e; ++e)
    if (passesToLaunch(*e)) kept.emplace_back(*e);
  return kept;
}

namespace {

// The launch environment with the program's own assignments over it.
std::vector<std::string> programEnvironment(const OpenedProgram& program) {
  std::vector<std::string> environment = launchEnvironment(environ);
  for (const std::string& assignment : program.assignments) {
    const std::string prefix = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(prefix); });
    environment.push_back(assignment);
  }
  return environment;
}

}  // namespace

pid_t spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw PlatformError("nothing to start");
  std::optional<OpenedProgram> program = openProgram(argv);
  if (!program) throw PlatformError("program not found: " + argv[0]);
  return spawnDetached(*program);
}

pid_t spawnDetached(const OpenedProgram& program) {
  const std::vector<std::string>& argv = program.argv;
  if (argv.empty() || program.file.get() < 0) throw PlatformError("nothing to start");
  // Its interpreter would open the script by a /dev/fd name that closes
  // at exec; and a name looked up again is no longer the file judged.
  if (program.script) throw PlatformError("a script is not started by its descriptor: " + argv[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> environment = programEnvironment(program);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int file = program.file.get();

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
      closeDescriptorsAtExec(file, report[1]);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
      fexecve(file, args.data(), envp.data());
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
