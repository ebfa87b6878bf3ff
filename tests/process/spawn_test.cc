// Launched applications start as a desktop starts them, with nothing of
// the helper's own process state.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/linux/launch_command.h"
#include "platform/linux/process_spawn.h"
#include "platform/platform.h"
#include "proc_status.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> environmentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<int> descriptorsOf(pid_t pid) {
  std::vector<int> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.push_back(std::stoi(e.path().filename()));
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Whether the process is blocked in a sleep system call: /proc/PID/syscall
// starts with the number of the call it is in.
bool sleepingInNanosleep(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

TEST(Spawn, TheChildGetsDefaultSignalsNoDescriptorsAndTheSessionEnvironment) {
  // The helper's own state: SIGPIPE ignored, more ignored and blocked, an
  // inheritable descriptor, and variables of the host's.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  const int stray = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(stray, 3);
  setenv("DH_HOST_TOKEN", "secret", 1);
  setenv("LD_PRELOAD", "", 1);
  setenv("LC_TIME", "C", 1);
  setenv("XDG_SESSION_TYPE", "x11", 1);

  const pid_t child = spawnDetached({"sleep", "30"});
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  close(stray);

  // The program's own start (its loader, its locale) opens files for a
  // moment; once it sleeps, only what it inherited would be left open.
  for (int i = 0; i < 500 && !sleepingInNanosleep(child); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sleepingInNanosleep(child));
  EXPECT_EQ(statusField(child, "SigIgn"), "0000000000000000");
  EXPECT_EQ(statusField(child, "SigBlk"), "0000000000000000");
  const std::vector<int> standard{0, 1, 2};
  const std::vector<int> inherited = descriptorsOf(child);
  EXPECT_EQ(inherited, standard) << [&] {
    std::string where;
    for (int fd : inherited) {
      std::error_code gone;
      where += " " + fs::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd),
                                      gone)
                         .string();
    }
    return where;
  }();
  const auto env = environmentOf(child);
  auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("LC_TIME=C"));
  EXPECT_TRUE(has("XDG_SESSION_TYPE=x11"));
  EXPECT_TRUE(has(std::string("PATH=") + getenv("PATH")));
  EXPECT_FALSE(has("DH_HOST_TOKEN=secret"));
  EXPECT_FALSE(has("LD_PRELOAD="));
  kill(child, SIGKILL);
  unsetenv("DH_HOST_TOKEN");
  unsetenv("LD_PRELOAD");
  signal(SIGHUP, SIG_DFL);
}

TEST(Spawn, OnlyTheSessionsVariablesPassToALaunch) {
  std::vector<std::string> given = {
      "HOME=/home/u",
      "PATH=/usr/bin",
      "DISPLAY=:5",
      "XAUTHORITY=/x",
      "WAYLAND_DISPLAY=wayland-1",
      "SWAYSOCK=/run/u/sway-ipc.1000.7.sock",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/b",
      "AT_SPI_BUS_ADDRESS=unix:path=/a",
      "LANG=de_DE.UTF-8",
      "LC_ALL=C",
      "XDG_RUNTIME_DIR=/run/u",
      "XDG_DATA_DIRS=/usr/share",
      "QT_ACCESSIBILITY=1",
      // ...and what stays with us
      "LD_PRELOAD=/evil.so",
      "LD_LIBRARY_PATH=/x",
      "SSH_AUTH_SOCK=/s",
      "AWS_SECRET=1",
      "HOMEX=1",
      "XDG=1",
      "LC=1",
      "DISPLAY",
      "=x",
      "NO_AT_BRIDGE=1",
  };
  std::vector<char*> environment;
  for (auto& e : given) environment.push_back(e.data());
  environment.push_back(nullptr);
  EXPECT_EQ(launchEnvironment(environment.data()),
            (std::vector<std::string>{given.begin(), given.begin() + 13}));
}

// A scratch directory with a PATH folder in front of the usual ones.
class LaunchDir {
 public:
  LaunchDir() : dir_(fs::temp_directory_path() / ("dh-launch-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(bin());
    fs::create_directories(marks());
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin().string() + ":" + oldPath_).c_str(), 1);
  }
  ~LaunchDir() {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path marks() const { return dir_ / "marks"; }
  std::string entry(const std::string& exec) const {
    const fs::path file = dir_ / "dev.desktophelper.Launch.desktop";
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Launch\nExec=" << exec << "\n";
    return file.string();
  }

 private:
  fs::path dir_;
  std::string oldPath_;
};

// The name of the marker the program that ran left, once it is there.
std::string markerIn(const fs::path& dir) {
  for (int i = 0; i < 500; ++i) {
    for (const auto& e : fs::directory_iterator(dir)) return e.path().filename().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A link in a PATH folder flips between a harmless program and a blocked
// one (lxtask) all the while: whichever file a launch judged is the one
// that runs, never the other.
TEST(LaunchRace, TheFileThatRunsIsTheOneJudged) {
  LaunchDir d;
  for (const char* name : {"harmless-tool", "lxtask"})
    fs::copy_file(DH_EXE_MARKER, d.bin() / name);
  const fs::path link = d.bin() / "dh-race-app";
  fs::create_symlink("harmless-tool", link);
  const std::string entry = d.entry("dh-race-app " + d.marks().string());

  std::atomic<bool> stop = false;
  std::thread flipper([&] {
    const fs::path next = d.bin() / ".next";
    for (int i = 0; !stop; ++i) {
      std::error_code ignored;
      fs::remove(next, ignored);
      fs::create_symlink(i % 2 ? "harmless-tool" : "lxtask", next, ignored);
      fs::rename(next, link, ignored);
    }
  });
  LaunchCommand command;
  std::set<std::string> judged;
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::optional<std::vector<std::string>> names = command.judge(entry);
    ASSERT_TRUE(names);
    const bool blocked = std::find(names->begin(), names->end(), "lxtask") != names->end();
    const std::string expected = blocked ? "lxtask" : "harmless-tool";
    judged.insert(expected);
    spawnDetached(command.take(entry));
    const std::string ran = markerIn(d.marks());
    EXPECT_EQ(ran, expected) << "attempt " << attempt;
    fs::remove(d.marks() / ran);
  }
  stop = true;
  flipper.join();
  // Both were judged, so the link did flip under the launches.
  EXPECT_EQ(judged.size(), 2u);
}

// env's assignments are made by the launch itself: what runs is the
// program named after them, with them in its environment. A script is
// judged unlaunchable: its interpreter is what would run.
TEST(LaunchRace, EnvAssignmentsReachTheProgramAndScriptsAreNotLaunched) {
  LaunchDir d;
  LaunchCommand command;
  const std::string entry = d.entry("env LC_TIME=de_DE.UTF-8 TZ=UTC sleep 30");
  ASSERT_TRUE(command.judge(entry));
  const pid_t child = spawnDetached(command.take(entry));
  for (int i = 0; i < 500 && !sleepingInNanosleep(child); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/exe").filename(), "sleep");
  const auto env = environmentOf(child);
  EXPECT_NE(std::find(env.begin(), env.end(), "LC_TIME=de_DE.UTF-8"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "TZ=UTC"), env.end());
  kill(child, SIGKILL);

  const fs::path script = d.bin() / "harmless-script";
  std::ofstream(script) << "#!/bin/sh\ntouch " << (d.marks() / "ran").string() << "\n";
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_FALSE(command.judge(d.entry("harmless-script")));
  EXPECT_THROW(command.take(d.entry("harmless-script")), PlatformError);
  EXPECT_THROW(spawnDetached({script.string()}), PlatformError);
  EXPECT_FALSE(fs::exists(d.marks() / "ran"));
}

}  // namespace
