// Launched applications start as a desktop starts them, with nothing of
// the helper's own process state.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/process_spawn.h"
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

}  // namespace
