#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where PATH finds a program (a name with a slash is taken as it is);
// empty when nowhere. The current directory is never searched.
std::string programPath(const std::string& program);
// The file that runs when the program is started, every link followed;
// empty when there is none.
std::optional<std::filesystem::path> installedProgram(const std::string& program);

// A descriptor that closes with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A program file opened once, so that what is judged of it and what runs
// are the same file: a name looked up again could lead elsewhere by then.
struct OpenedProgram {
  OwnedFd file;
  // The open file's own path, every link followed, as the kernel names it.
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  bool script = false;  // starts with "#!": its interpreter is what runs
  std::vector<std::string> argv;
  // NAME=value entries set over the launch environment, as env would.
  std::vector<std::string> assignments;
};

// Opens the regular file `argv[0]` names (found as programPath finds it);
// empty when there is none, or it cannot be read.
std::optional<OpenedProgram> openProgram(std::vector<std::string> argv,
                                         std::vector<std::string> assignments = {});

// Starts a program detached from us: its own session, stdio on /dev/null,
// no shell, and never a zombie of ours (an intermediate child that exits at
// once hands it to the init process). It starts as a desktop would start
// it, with nothing of our own process state: every signal at its default
// action and none blocked, no descriptor but 0-2, and only the part of our
// environment that describes the session (launchEnvironment) with the
// program's assignments over it. Runs the opened file itself, never a
// name. Returns its pid; throws PlatformError when it cannot be started
// (a script among them: it would need its descriptor open past exec).
pid_t spawnDetached(const OpenedProgram& program);
// The same for a program by name, opened first.
pid_t spawnDetached(const std::vector<std::string>& argv);

// The "NAME=value" entries of `environment` that a desktop session hands
// to the applications it starts: who and where the user is (HOME, USER,
// LOGNAME, SHELL, PATH), language and time (LANG, LANGUAGE, LC_*, TZ), the
// display, the session and accessibility buses (DISPLAY, XAUTHORITY,
// WAYLAND_DISPLAY, SWAYSOCK,
// DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS), the XDG base directories
// and session (XDG_*, DESKTOP_SESSION), and the toolkit and input-method
// settings of the session (GDK_BACKEND, GTK_MODULES, GTK_THEME,
// GTK_IM_MODULE, QT_IM_MODULE, XMODIFIERS, QT_QPA_PLATFORMTHEME,
// QT_ACCESSIBILITY, QT_LINUX_ACCESSIBILITY_ALWAYS_ON). Everything else
// (loader settings, the host's own variables, credentials) stays with us.
std::vector<std::string> launchEnvironment(char** environment);
