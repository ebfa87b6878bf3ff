#include "session_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // A test binary that crashes must not leave a server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(options.out >= 0 ? options.out : null, 1);
    dup2(options.err >= 0 ? options.err : null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  int status;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (i == 50) kill(pid, SIGKILL);
  }
}

void setAccessibilitySwitch(bool on) {
  pid_t pid = spawnProcess({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                            "string:org.a11y.Status", "string:IsEnabled",
                            on ? "variant:boolean:true" : "variant:boolean:false"});
  int status;
  if (pid > 0) waitpid(pid, &status, 0);
}
