// Identity that could be borrowed on a real desktop: a launch command
// that starts a blocked program by a way its words do not show, and a
// process that takes over the pid of the application the host captured.
// Judged by what started (a log its program would write, the process
// list) and by what the newcomer received (its own log).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class BorrowedIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
  }
  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }

  std::unique_ptr<HelperProcess> helper_;
};

// Each entry would start a copy of the probe that is really called lxtask
// (a blocked system monitor), logging to a file of its own; none of their
// words names it.
TEST_F(BorrowedIdentity, AnEntryThatStartsAProgramItsWordsDoNotNameIsNotLaunched) {
  DesktopSession* s = DesktopSession::get();
  const fs::path bin = s->dir() / "borrowed-bin";
  const fs::path apps = s->dataHome() / "applications";
  fs::create_directories(bin);
  fs::copy_file(DH_PROBE, bin / "lxtask", fs::copy_options::overwrite_existing);
  // A shell under a calm name, and a script it would run.
  std::error_code ec;
  fs::create_symlink("/bin/sh", bin / "calm", ec);
  const std::string task = (bin / "lx").string();
  const fs::path hidden = apps / "dev.desktophelper.Hidden.desktop";
  const fs::path hiddenLog = s->dir() / "hidden.log";
  std::ofstream(hidden) << "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec="
                        << task << "task --log " << hiddenLog.string() << "\n";

  struct Case {
    std::string exec;  // as written in the entry; LOG stands for its log file
  };
  const std::vector<Case> cases = {
      {"sh -c \"p=task; exec " + task + "\\\\$p --log LOG\""},
      {"sh -c \"exec " + task + "t?sk --log LOG\""},
      {"/usr/bin/python3 -c \"import os; os.execv('" + task + "'+'task', ['x', '--log', 'LOG'])\""},
      {"env -S \"" + task + "task --log LOG\""},
      {"gio launch " + hidden.string()},
      {"gtk-launch dev.desktophelper.Hidden"},
      {"xdg-open " + hidden.string()},
      {(bin / "calm").string() + " " + (bin / "script").string()},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "dev.desktophelper.Borrowed" + std::to_string(i);
    const fs::path log = s->dir() / (id + ".log");
    std::string exec = cases[i].exec;
    if (size_t at = exec.find("LOG"); at != std::string::npos) exec.replace(at, 3, log.string());
    std::ofstream(bin / "script") << task << "task --log " << log.string() << "\n";
    std::ofstream(apps / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Borrowed\nExec=" << exec << "\n";
    EXPECT_EQ(send(R"({"id":1,"op":"setApproved","approved":[")" + id + "\"]}")->error(), "")
        << exec;
    EXPECT_EQ(send(R"({"id":2,"op":"activate_app","app":")" + id + "\"}")->error(),
              "app_not_approved")
        << exec;
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(log)) << exec;
    EXPECT_FALSE(fs::exists(hiddenLog)) << exec;
    EXPECT_FALSE(processWithArgument(log.string())) << exec;
    EXPECT_FALSE(processWithArgument(hiddenLog.string())) << exec;
    fs::remove(apps / (id + ".desktop"));
  }
  fs::remove(hidden);
}

// Starts the probe as `id` under exactly `pid`, by setting the pid the
// kernel hands out last; empty when the kernel does not let us (not root)
// or another process took the pid first every time.
std::optional<Probe> probeUnderPid(pid_t pid, const std::string& id) {
  DesktopSession* s = DesktopSession::get();
  Probe probe;
  probe.id = id;
  probe.log = s->dir() / (id + ".log");
  // Other processes of the machine fork too: each try is a race with them.
  for (int attempt = 0; attempt < 50; ++attempt) {
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      if (!last) return std::nullopt;
      last << pid - 1;
      if (!last.flush()) return std::nullopt;
    }
    pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      execl(DH_PROBE, DH_PROBE, "--log", probe.log.c_str(), "--id", id.c_str(), "--title",
            "Newcomer", "--x", "100", "--y", "80", "--width", "600", "--height", "400",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child == pid) {
      probe.pid = child;
      if (waitForLog(probe, {"\"ready\""}, 15s).empty()) return std::nullopt;
      return probe;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return std::nullopt;
}

// The approved application exits after its screenshot and an unapproved
// one starts under its pid, takes the front and the focus: the old
// screenshot types nothing into it.
TEST_F(BorrowedIdentity, AnotherApplicationUnderTheCapturedPidGetsNoKey) {
  std::optional<Probe> first =
      startProbe("dev.desktophelper.Captured", "Captured", 100, 80, 600, 400);
  ASSERT_TRUE(first);
  ASSERT_EQ(
      send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Captured"]})")->error(),
      "");
  std::unique_ptr<Response> shot =
      send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Captured"})");
  ASSERT_EQ(shot->error(), "");
  const pid_t pid = first->pid;
  DesktopSession::get()->stop(first->pid);

  std::optional<Probe> newcomer = probeUnderPid(pid, "dev.desktophelper.Newcomer");
  if (!newcomer) GTEST_SKIP() << "cannot start a process under a chosen pid here";
  std::this_thread::sleep_for(500ms);  // the window manager gives it the focus
  const std::string id = shot->text("screenshotId").value_or("");
  EXPECT_EQ(
      send(R"({"id":3,"op":"type_text","screenshotId":")" + id + R"(","text":"owned"})")->error(),
      "app_not_regular");
  EXPECT_EQ(
      send(R"({"id":4,"op":"press_key","screenshotId":")" + id + R"(","key":"return"})")->error(),
      "stale_screenshot");
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*newcomer))
    EXPECT_EQ(line.find("owned"), std::string::npos) << line;
  kill(-newcomer->pid, SIGKILL);
  kill(newcomer->pid, SIGKILL);
  waitpid(newcomer->pid, nullptr, 0);
}

}  // namespace
