// --self-test as the host's machinery sees it: the binary over pipes, and
// the runner's failure path in a child process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/self_test.h"

extern char** environ;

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

// Starts the binary with `args`; its stdin is a pipe that this side keeps
// open and never writes, so a read of stdin would block forever.
Finished runBinary(const std::vector<std::string>& args) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  std::string binary = DH_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, DH_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  EXPECT_EQ(spawned, 0);
  Finished result = collect(pid, out[0], std::chrono::seconds(10));
  ::close(in[1]);
  return result;
}

// Runs the battery runner in a child whose stdout is a pipe.
Finished runInChild(const std::vector<SelfTest::Check>& checks) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  // Whatever this process has buffered must not reach the child's pipe too,
  // as it would if the child's runtime flushed it on the way out.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};  // an abort here is expected; leave no core file
    ::setrlimit(RLIMIT_CORE, &noCore);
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

TEST(SelfTestProcess, PrintsTheLineAndExitsWithoutReadingInput) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--self-test"}, {"--verbose", "--self-test", "extra"}, {"a", "b", "--self-test"}}) {
    const Finished run = runBinary(args);
    ASSERT_TRUE(run.exited) << "still running with stdin open: " << args.size() << " args";
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, kPassed);
  }
}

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
