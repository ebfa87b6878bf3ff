// --self-test as the host's machinery sees it: the binary over pipes, and
// the runner's failure path in a child process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/self_test.h"

namespace {

struct Finished {
  bool exited = false;  // false: still running at the deadline (then killed)
  int status = 0;
  std::string out;
};

// Reads `fd` to its end while waiting for `pid`, for at most `limit`.
Finished collect(pid_t pid, int fd, std::chrono::seconds limit) {
  Finished result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (open) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
        if (n == 0) open = false;
      }
    } else {
      ::usleep(20000);
    }
    if (!open && ::waitpid(pid, &result.status, WNOHANG) == pid) {
      result.exited = true;
      break;
    }
  }
  if (!result.exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
  }
  ::close(fd);
  return result;
}

// Runs the battery runner in a child whose stdout is a pipe.
Finished runInChild(const std::vector<SelfTest::Check>& checks) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    SelfTest::run(checks);
    ::_exit(0);
  }
  ::close(out[1]);
  return collect(pid, out[0], std::chrono::seconds(10));
}

const std::string kPassed = "desktop-helper self-test passed\n";

}  // namespace

TEST(SelfTestProcess, AFailingCheckEndsAbnormallyWithNothingPrinted) {
  const Finished run = runInChild({[] { return true; }, [] { return false; }, [] { return true; }});
  ASSERT_TRUE(run.exited);
  EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(run.out, "");
}

TEST(SelfTestProcess, TheRunnerPrintsExactlyOneLineWhenAllHold) {
  const Finished run = runInChild({[] { return true; }});
  ASSERT_TRUE(run.exited);
  EXPECT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, kPassed);
}
