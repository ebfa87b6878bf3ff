// The built binary over pipes: framing, limits, the stopped flag, the end
// of input, a vanished parent, a closed stdout, and the self-test switch.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "helper_process.h"

namespace {

const std::string kStatus = R"({"accessibility":false,"screen":false})";

std::string statusResponse(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"result":)" + kStatus + "}";
}

TEST(Process, AnswersEachLineWithOneLineThatEchoesItsId) {
  HelperProcess helper;
  struct Case {
    std::string line, response;
  } cases[] = {
      {R"({"id":17,"op":"status"})", statusResponse(17)},
      {R"({"op":"status","id":-4})", statusResponse(-4)},
      {R"({"id":9007199254740993,"op":"apps!"})",
       R"({"error":"unknown_operation","id":9007199254740993})"},
      {"{\"id\":18,\"op\":\"status\"}\r", statusResponse(18)},  // CR LF ending
      {"", R"({"error":"invalid_request","id":0})"},            // an empty line
      {"   ", R"({"error":"invalid_request","id":0})"},
      {R"({"id":19,"op":"status","pane":"screen"})", R"({"error":"invalid_request","id":19})"},
  };
  for (const auto& c : cases) {
    helper.send(c.line + "\n");
    EXPECT_EQ(helper.readLine(), c.response) << c.line;
  }
  helper.closeInput();
  EXPECT_EQ(helper.readToEnd(), "");
  EXPECT_EQ(helper.wait(), 0);
}

TEST(Process, TheLineLimitIs262144Bytes) {
  HelperProcess helper;
  helper.send(paddedStatus(21, 262144) + "\n");
  EXPECT_EQ(helper.readLine(), statusResponse(21));
  helper.send(paddedStatus(22, 262145) + "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"invalid_request","id":0})");
  // A CR before the LF is not counted either.
  helper.send(paddedStatus(23, 262144) + "\r\n");
  EXPECT_EQ(helper.readLine(), statusResponse(23));
}

TEST(Process, InvalidUtf8IsRepairedBeforeDecoding) {
  HelperProcess helper;
  // The bad byte becomes U+FFFD inside the op, which then names nothing.
  helper.send("{\"id\":3,\"op\":\"sta\xFFtus\"}\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"unknown_operation","id":3})");
  // In a value nobody reads it does no harm at all.
  helper.send("{\"id\":4,\"op\":\"status\",\"note\":\"\xC0\xAF\xED\xA0\x80\"}\n");
  EXPECT_EQ(helper.readLine(), statusResponse(4));
}

TEST(Process, ACancelLineStopsTheHelperEvenWhenItIsNoRequest) {
  HelperProcess helper;
  helper.send(R"({"id":1,"op":"status"})"
              "\n");
  EXPECT_EQ(helper.readLine(), statusResponse(1));
  helper.send(R"({"op":"cancel"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"invalid_request","id":0})");
  helper.send(R"({"id":2,"op":"status"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"cancelled","id":2})");
  helper.send(R"({"id":3,"op":"cancel"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"id":3,"result":{"cancelled":true}})");
}

TEST(Process, AnOverlongCancelLineStillCancels) {
  HelperProcess helper;
  helper.send(R"({"op":"cancel","pad":")" + std::string(300000, 'c') + "\"}\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"invalid_request","id":0})");
  helper.send(R"({"id":2,"op":"status"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"cancelled","id":2})");
}

TEST(Process, AGatedCancelIsRefusedButTheFlagIsSet) {
  HelperProcess helper;
  helper.send(R"({"id":5,"op":"cancel","pane":"screen"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"invalid_request","id":5})");
  helper.send(R"({"id":6,"op":"status"})"
              "\n");
  EXPECT_EQ(helper.readLine(), R"({"error":"cancelled","id":6})");
}

TEST(Process, AStreamOfRequestsIsAnsweredOncePerId) {
  HelperProcess helper;
  std::string lines;
  for (int id = 1; id <= 5000; ++id)
    lines += R"({"id":)" + std::to_string(id) +
             R"(,"op":"status"})"
             "\n";
  helper.send(lines);
  std::set<std::string> seen;
  for (int id = 1; id <= 5000; ++id) {
    auto line = helper.readLine();
    ASSERT_TRUE(line);
    seen.insert(*line);
  }
  for (int id = 1; id <= 5000; ++id) EXPECT_TRUE(seen.count(statusResponse(id))) << id;
}

// A screenshot's line should go into the pipe in one write: the helper
// asks for 1 MiB, or as much as the system lets it have.
TEST(Process, TheOutputPipeIsEnlargedForScreenshots) {
  long limit = 1 << 20;
  if (FILE* f = fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (fscanf(f, "%ld", &limit) != 1) limit = 1 << 20;
    fclose(f);
  }
  HelperProcess helper;
  helper.send("{\"id\":1,\"op\":\"status\"}\n");
  ASSERT_EQ(helper.readLine(), statusResponse(1));  // started and writing
  EXPECT_GE(helper.outputPipeBytes(), std::min<long>(limit, 1 << 20));
  helper.closeInput();
  EXPECT_EQ(helper.wait(), 0);
}

TEST(Process, InputThatEndsAtOnceWritesNothing) {
  HelperProcess helper;
  helper.closeInput();
  EXPECT_EQ(helper.readToEnd(), "");
  EXPECT_EQ(helper.wait(), 0);
}

TEST(Process, ARequestRightBeforeTheEndIsAnsweredOrDropped) {
  HelperProcess helper;
  helper.send(R"({"id":7,"op":"status"})"
              "\n"
              R"({"id":8,"op":"status"})");  // no final LF
  helper.closeInput();
  const std::string out = helper.readToEnd();
  EXPECT_EQ(helper.wait(), 0);
  // Each line gets its answer, or "cancelled" since the input has ended,
  // or nothing; never two answers, never anything else.
  std::set<int> answered;
  size_t start = 0;
  for (size_t lf; (lf = out.find('\n', start)) != std::string::npos; start = lf + 1) {
    const std::string line = out.substr(start, lf - start);
    int id = 0;
    for (int candidate : {7, 8}) {
      if (line == statusResponse(candidate) ||
          line == R"({"error":"cancelled","id":)" + std::to_string(candidate) + "}")
        id = candidate;
    }
    EXPECT_NE(id, 0) << line;
    EXPECT_TRUE(answered.insert(id).second) << line;
  }
  EXPECT_EQ(start, out.size());  // nothing after the last line feed
}

TEST(Process, AClosedStdoutDoesNotKillTheHelper) {
  HelperProcess helper;
  helper.closeOutput();
  for (int id = 1; id <= 100; ++id)
    helper.send(R"({"id":)" + std::to_string(id) +
                R"(,"op":"status"})"
                "\n");
  helper.closeInput();
  EXPECT_EQ(helper.wait(), 0);  // not killed by SIGPIPE
}

TEST(Process, ArgumentsOtherThanTheSelfTestSwitchAreIgnored) {
  HelperProcess helper({"--self-test=1", "--Self-Test", "-self-test", "x"});
  helper.send(R"({"id":1,"op":"status"})"
              "\n");
  EXPECT_EQ(helper.readLine(), statusResponse(1));
}

TEST(Process, TheSelfTestNeverReadsStdin) {
  HelperProcess helper({"--verbose", "--self-test", "more"});
  const std::string line = R"({"id":1,"op":"status"})"
                           "\n";
  helper.send(line);
  const std::string out = helper.readToEnd();
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(out.find('{'), std::string::npos) << out;  // no response to the line
  EXPECT_EQ(helper.unreadInput(), line.size());
}

// A child that starts the helper as its own child and then waits to be
// killed. This process becomes the reaper of orphans, so it can read the
// helper's exit status once the middle process is gone.
struct Grandparent {
  pid_t middle = -1;
  int out = -1;  // the helper's stdout
  int in = -1;   // the helper's stdin

  Grandparent() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int toHelper[2], fromHelper[2];
    if (pipe(toHelper) != 0 || pipe(fromHelper) != 0) throw std::runtime_error("pipe");
    auto env = environmentWithoutDisplay();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    middle = fork();
    if (middle == 0) {
      const pid_t helper = fork();
      if (helper == 0) {
        dup2(toHelper[0], 0);
        dup2(fromHelper[1], 1);
        close(toHelper[0]), close(toHelper[1]), close(fromHelper[0]), close(fromHelper[1]);
        char* argv[] = {const_cast<char*>(DH_BINARY), nullptr};
        execve(DH_BINARY, argv, envp.data());
        _exit(127);
      }
      close(toHelper[0]), close(toHelper[1]), close(fromHelper[0]), close(fromHelper[1]);
      for (;;) pause();  // the parent stays until it is killed
    }
    close(toHelper[0]);
    close(fromHelper[1]);
    in = toHelper[1];
    out = fromHelper[0];
  }
  ~Grandparent() {
    close(in);
    close(out);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

std::string readLineFrom(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(Process, TheHelperEndsSoonAfterItsParentDies) {
  Grandparent family;
  // It serves while its parent lives.
  const std::string request = R"({"id":1,"op":"status"})"
                              "\n";
  ASSERT_EQ(write(family.in, request.data(), request.size()), ssize_t(request.size()));
  EXPECT_EQ(readLineFrom(family.out), statusResponse(1));

  kill(family.middle, SIGKILL);
  ASSERT_EQ(waitpid(family.middle, nullptr, 0), family.middle);
  const auto killed = std::chrono::steady_clock::now();
  // Its stdout closes when it has gone, though its stdin stays open.
  pollfd p{family.out, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the helper outlived its parent";
  char c;
  EXPECT_EQ(read(family.out, &c, 1), 0);
  const auto gone = std::chrono::steady_clock::now() - killed;
  EXPECT_LT(gone, std::chrono::seconds(3));  // about 100 ms; generous for loaded machines

  int status = 0;
  const pid_t reaped = waitpid(-1, &status, 0);  // reparented to us
  ASSERT_GT(reaped, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
