// A bus daemon that stops answering (stopped with SIGSTOP) must not stall
// the helper: "status" and "cancel" are answered within a few hundred
// milliseconds, typing is refused within its bound, and nothing is typed.

#include <signal.h>

#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "helper_process.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProbeId = "dev.desktophelper.Stalled";

// Stops a process for the life of the object.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { kill(pid_, SIGCONT); }

 private:
  pid_t pid_;
};

struct Answer {
  std::string line;
  Clock::duration after{};
};

// Reads `count` answers, each with the time since `start`, keyed by id.
std::map<int64_t, Answer> answers(HelperProcess& helper, size_t count, Clock::time_point start) {
  std::map<int64_t, Answer> out;
  for (size_t i = 0; i < count; ++i) {
    std::string line = helper.readLine(10s);
    auto r = parse(line);
    int64_t id = -1;
    if (r->ok && r->root["id"].get(id) != simdjson::SUCCESS) id = -1;
    out[id] = {line, Clock::now() - start};
  }
  return out;
}

class StalledBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (DesktopSession::get()) probe_ = startProbe(kProbeId, "Stalled", 150, 120, 600, 400);
  }
  static void TearDownTestSuite() {
    if (probe_ && DesktopSession::get()) DesktopSession::get()->stop(probe_->pid);
    probe_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_);
  }
  static inline std::optional<Probe> probe_;
};

TEST_F(StalledBus, StatusCancelAndTypingAreAnsweredWithinTheirBounds) {
  struct Case {
    const char* what;
    std::function<pid_t(DesktopSession&)> daemon;
    bool warm;  // the helper has read the buses once before the daemon stops
  };
  const std::vector<Case> cases = {
      {"accessibility bus stopped while typing",
       [](DesktopSession& s) { return s.accessibilityBusDaemon(); }, true},
      {"accessibility bus stopped before the first request",
       [](DesktopSession& s) { return s.accessibilityBusDaemon(); }, false},
      {"session bus stopped before the first request", [](DesktopSession& s) { return s.bus(); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t daemon = c.daemon(*DesktopSession::get());
    ASSERT_GT(daemon, 0);
    HelperProcess helper;
    std::string shot;
    auto activate = [&] {
      EXPECT_EQ(
          parse(helper.request(
                    R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Stalled"]})"))
              ->error(),
          "");
      auto start = Clock::now();
      const std::string line =
          helper.request(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Stalled"})");
      EXPECT_LT(Clock::now() - start, 1500ms);
      shot = parse(line)->text("screenshotId").value_or("");
      return line;
    };
    if (c.warm) {
      activate();
      ASSERT_FALSE(shot.empty());
    }
    Stopped stopped(daemon);
    const auto stoppedAt = Clock::now();
    // The answer read before the bus stopped stands through the reads that
    // come too late, past the second it is kept for.
    while (c.warm && Clock::now() - stoppedAt < 1500ms) {
      const std::string line = helper.request(R"({"id":10,"op":"status"})");
      if (line.find(R"("accessibility":true)") == std::string::npos) {
        ADD_FAILURE() << line;
        break;
      }
    }
    if (!c.warm) {
      // Nothing known yet, and no answer in time: neither granted nor
      // missing, so no "permission_missing" that would send the user to
      // grant one.
      const std::string line = activate();
      EXPECT_EQ(parse(line)->error(), "desktop_action_failed") << line;
      auto start = Clock::now();
      const std::string status = helper.request(R"({"id":3,"op":"status"})");
      EXPECT_LT(Clock::now() - start, 600ms);
      EXPECT_EQ(parse(status)->error(), "desktop_action_failed") << status;
    }

    auto start = Clock::now();
    helper.write(R"({"id":7,"op":"type_text","screenshotId":")" + shot + R"(","text":"stalled"})");
    helper.write(R"({"id":8,"op":"status"})");
    helper.write(R"({"id":9,"op":"cancel"})");
    std::map<int64_t, Answer> got = answers(helper, 3, start);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_LT(got[8].after, 600ms) << got[8].line;
    EXPECT_LT(got[9].after, 600ms) << got[9].line;
    EXPECT_EQ(got[9].line, R"({"id":9,"result":{"cancelled":true}})");
    EXPECT_LT(got[7].after, 2500ms) << got[7].line;
    EXPECT_NE(parse(got[7].line)->error(), "") << got[7].line;
    EXPECT_EQ(helper.errorOutput(), "");
  }
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*probe_))
    EXPECT_EQ(line.find("stalled"), std::string::npos) << line;
}

}  // namespace
