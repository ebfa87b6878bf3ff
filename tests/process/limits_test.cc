// The built binary against a host that pushes its limits: lines without
// end, bursts, numbers no machine type holds, a host that stops reading
// or hangs up, and hosts in PID namespaces.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "helper_process.h"
#include "proc_status.h"

namespace {

const std::string kInvalid = R"({"error":"invalid_request","id":0})";

std::string status(int id) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"op":"status"})"
         "\n";
}
std::string statusAnswer(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"result":{"accessibility":false,"screen":false}})";
}
std::string cancelled(int id) { return R"({"error":"cancelled","id":)" + std::to_string(id) + "}"; }

// Sends `size` bytes of `fill` in pieces, as a host streaming a huge line.
void sendFill(HelperProcess& helper, size_t size, char fill) {
  const std::string piece(1 << 20, fill);
  for (size_t sent = 0; sent < size; sent += piece.size())
    helper.send(piece.substr(0, std::min(piece.size(), size - sent)));
}

// The helper's peak resident memory after it has answered one request:
// what it costs before any of the tests' load.
size_t settledPeak(HelperProcess& helper) {
  helper.send(status(1));
  EXPECT_EQ(helper.readLine(), statusAnswer(1));
  return peakResidentKb(helper.pid());
}

// What a line may add to the peak at most: the size limit's worth of text a
// few times over, far below the sizes sent.
constexpr size_t kLineAllowanceKb = 16 * 1024;

TEST(Limits, ALineWithoutEndCostsNoMoreThanTheLimit) {
  HelperProcess helper;
  const size_t base = settledPeak(helper);
  sendFill(helper, size_t{200} << 20, 'x');  // 200 MiB, no line feed yet
  helper.send("\n" + status(2));
  EXPECT_EQ(helper.readLine(), kInvalid);
  EXPECT_EQ(helper.readLine(), statusAnswer(2));
  EXPECT_LT(peakResidentKb(helper.pid()), base + kLineAllowanceKb);
}

TEST(Limits, AHugeCancelLineStillCancelsInLittleMemory) {
  HelperProcess helper;
  const size_t base = settledPeak(helper);
  helper.send(R"({"id":3,"op":"cancel","pad":")");
  sendFill(helper, size_t{50} << 20, 'c');
  helper.send("\"}\n" + status(4));
  EXPECT_EQ(helper.readLine(), kInvalid);  // the line itself is too long
  EXPECT_EQ(helper.readLine(), cancelled(4));
  EXPECT_LT(peakResidentKb(helper.pid()), base + kLineAllowanceKb);
}

TEST(Limits, ABurstWaitsInThePipeNotInMemory) {
  HelperProcess helper;
  const size_t base = settledPeak(helper);
  constexpr int kLines = 200000;
  std::thread host([&] {
    std::string burst;
    for (int id = 10; id < 10 + kLines; ++id) burst += status(id);
    helper.send(burst);
  });
  std::set<std::string> answers;
  for (int i = 0; i < kLines; ++i) {
    auto line = helper.readLine();
    ASSERT_TRUE(line) << "after " << i << " answers";
    answers.insert(*line);
  }
  host.join();
  EXPECT_EQ(answers.size(), size_t(kLines));  // every line once
  EXPECT_TRUE(answers.count(statusAnswer(10)) && answers.count(statusAnswer(10 + kLines - 1)));
  EXPECT_LT(peakResidentKb(helper.pid()), base + kLineAllowanceKb);
}

TEST(Limits, NumbersOfAnySizeKeepTheirLineAndItsId) {
  HelperProcess helper;
  const std::string huge = "1" + std::string(400, '0');
  const std::string lines[] = {
      R"({"id":5,"op":"status","n":)" + huge + "}",
      R"({"id":6,"op":"status","n":-1e400,"m":[18446744073709551616]})",
      // x and y read any number; the display they name does not exist here.
      R"({"id":7,"op":"click","screenshotId":"S","x":)" + huge + R"(,"y":1e-400})",
  };
  for (const auto& line : lines) helper.send(line + "\n");
  EXPECT_EQ(helper.readLine(), statusAnswer(5));
  EXPECT_EQ(helper.readLine(), statusAnswer(6));
  auto click = helper.readLine();
  ASSERT_TRUE(click);
  EXPECT_NE(click->find(R"("id":7)"), std::string::npos) << *click;
  // A cancel holding such numbers stops the helper all the same.
  helper.send(R"({"id":)" + huge +
              R"(,"op":"cancel","x":1e99999})"
              "\n" +
              status(8));
  EXPECT_EQ(helper.readLine(), kInvalid);  // its id is no 64-bit integer
  EXPECT_EQ(helper.readLine(), cancelled(8));
}

// CPU time the helper spends over half a second of waiting.
double cpuSecondsWhileWaiting(pid_t pid) {
  const double before = cpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return cpuSeconds(pid) - before;
}

TEST(Limits, AHostThatClosedStdoutCostsNothingAndTheEndStillEnds) {
  HelperProcess helper;
  helper.closeOutput();
  std::string lines;
  for (int id = 1; id <= 10000; ++id) lines += status(id);
  helper.send(lines);
  helper.send(status(10001));
  EXPECT_LT(cpuSecondsWhileWaiting(helper.pid()), 0.1);
  helper.closeInput();
  EXPECT_EQ(helper.wait(), 0);
}

TEST(Limits, AHostThatStopsReadingIsWaitedForWithoutSpinning) {
  HelperProcess helper;
  // Far more answers than a pipe holds, none of them read.
  std::string lines;
  for (int id = 1; id <= 10000; ++id) lines += status(id);
  helper.send(lines);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(cpuSecondsWhileWaiting(helper.pid()), 0.1);
  // Reading again, the host gets every answer in order of the lines.
  for (int id = 1; id <= 10000; ++id) ASSERT_EQ(helper.readLine(), statusAnswer(id)) << id;
}

TEST(Limits, AHostThatHangsUpWithoutReadingLetsTheHelperEnd) {
  HelperProcess helper;
  std::string lines;
  for (int id = 1; id <= 10000; ++id) lines += status(id);
  helper.send(lines);
  helper.closeInput();  // and never reads
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(helper.wait(), 0);
  // It gives up on the host a little after the input ended (about 2 s).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// `unshare --fork --pid` around a host, as a container runs it.
bool canMakePidNamespaces() {
  return geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0 &&
         system("/usr/bin/unshare --fork --pid true >/dev/null 2>&1") == 0;
}

TEST(Limits, AHostThatIsPid1OrOutsideOurNamespaceIsAParentLikeAnyOther) {
  if (!canMakePidNamespaces()) GTEST_SKIP() << "needs root and unshare";
  struct Case {
    const char* what;
    std::vector<std::string> command;
  } cases[] = {
      // A shell as the namespace's init starts the helper: its parent is 1.
      {"parent is PID 1",
       {"/usr/bin/unshare", "--fork", "--pid", "/bin/sh", "-c", DH_BINARY "; :"}},
      // The helper is the init itself: its parent lies outside, id 0.
      {"parent outside", {"/usr/bin/unshare", "--fork", "--pid", DH_BINARY}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelperProcess host(c.command, HelperProcess::Program::given);
    host.send(status(1));
    EXPECT_EQ(host.readLine(), statusAnswer(1));
    // Well past the watchdog's first checks, it still serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    host.send(status(2));
    EXPECT_EQ(host.readLine(), statusAnswer(2));
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
  }
}

}  // namespace
