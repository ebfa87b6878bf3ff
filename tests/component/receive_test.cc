// The request handler: size limit, decoding failures, the gate's place,
// cancel and the stopped flag, and how refusals leave the helper's state.

#include <gtest/gtest.h>

#include <new>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "support/rig.h"

namespace {

// Largest request line, in bytes, that the handler still decodes; the tests send exactly this many
// bytes and one more.
constexpr size_t kLimit = 262144;

// A valid "status" request of exactly `size` bytes, padded inside a string
// value of a key the record does not know.
std::string statusOfSize(size_t size, const std::string& fill = "x") {
  const std::string head = R"({"id":5,"op":"status","pad":")";
  const std::string tail = "\"}";
  std::string pad;
  while (head.size() + pad.size() + tail.size() + fill.size() <= size) pad += fill;
  // Tops up with single-byte 'x's to hit the size exactly. With a two-byte fill and size 40, the
  // loop stops at 8 pad bytes, because one more copy would make 41, and this adds one 'x': 29 + 9
  // + 2 = 40. A size below the 31 bytes of head and tail cannot be built.
  pad.append(size - head.size() - pad.size() - tail.size(), 'x');
  return head + pad + tail;
}

// A line one byte past the limit is refused before decoding, so its answer cannot carry the
// request's own id and uses 0.
TEST(Receive, TheSizeLimitIsInclusive) {
  Rig rig;
  const std::string atLimit = statusOfSize(kLimit);
  ASSERT_EQ(atLimit.size(), kLimit);
  EXPECT_EQ(rig.request(atLimit), R"({"id":5,"result":{"accessibility":true,"screen":true}})");

  const std::string over = statusOfSize(kLimit + 1);
  ASSERT_EQ(over.size(), kLimit + 1);
  EXPECT_EQ(rig.request(over), R"({"error":"invalid_request","id":0})");
}

TEST(Receive, TheLimitCountsUtf8Bytes) {
  Rig rig;
  // Two-byte characters: fewer characters than the limit, more bytes.
  const std::string over = statusOfSize(kLimit + 1, "\xC3\xA9");
  ASSERT_EQ(over.size(), kLimit + 1);
  EXPECT_EQ(rig.request(over), R"({"error":"invalid_request","id":0})");
  // The same fill at exactly the limit still decodes and is answered normally.
  const std::string atLimit = statusOfSize(kLimit, "\xC3\xA9");
  EXPECT_EQ(rig.request(atLimit), R"({"id":5,"result":{"accessibility":true,"screen":true}})");
}

TEST(Receive, AnUndecodableLineIsAnsweredWithIdZero) {
  // Each line fails to decode as a request: empty, not JSON, JSON followed by more text, a
  // top-level array, no id, no op, or a known field of the wrong type.
  const char* lines[] = {
      "",
      "not json",
      R"({"id":9,"op":"status"} trailing)",
      R"([{"id":9,"op":"status"}])",
      R"({"op":"status"})",
      R"({"id":9})",
      // An optional field of the wrong type costs the request its own id.
      R"({"id":9,"op":"status","x":"12"})",
      R"({"id":9,"op":"status","count":1.5})",
      R"({"id":9,"op":"status","modifiers":["shift",null]})",
      R"({"id":9,"op":"cancel","approved":"a.b"})",
  };
  // A fresh Rig per line, so no line depends on state left by the one before. Each refusal must
  // also leave the stopped flag down and the desktop untouched.
  for (const char* line : lines) {
    Rig rig;
    EXPECT_EQ(rig.request(line), R"({"error":"invalid_request","id":0})") << line;
    EXPECT_FALSE(rig.cancellation.isStopped()) << line;
    EXPECT_TRUE(rig.desktop.calls.empty()) << line;
  }
}

TEST(Receive, EchoesAnyIdExactly) {
  Rig rig;
  // The id is echoed as its exact integer text, down to the smallest 64-bit value, and an unknown
  // op still gets its id back.
  EXPECT_EQ(rig.request(R"({"id":-9223372036854775808,"op":"nope"})"),
            R"({"error":"unknown_operation","id":-9223372036854775808})");
  // Unknown keys are skipped even when their values nest arrays and objects, and id 0 is echoed
  // like any other.
  EXPECT_EQ(rig.request(R"({"id":0,"op":"status","ignored":[1,{"a":null}]})"),
            R"({"id":0,"result":{"accessibility":true,"screen":true}})");
}

TEST(Receive, CancelAnswersEveryTimeAndStopsEverythingElse) {
  Rig rig;
  // After a cancel the stopped flag stays up. Every later request except cancel is answered with
  // "cancelled" and its own id, while cancel itself keeps answering.
  EXPECT_EQ(rig.request(R"({"id":1,"op":"cancel"})"), R"({"id":1,"result":{"cancelled":true}})");
  EXPECT_TRUE(rig.cancellation.isStopped());
  EXPECT_EQ(rig.request(R"({"id":2,"op":"status"})"), R"({"error":"cancelled","id":2})");
  EXPECT_EQ(rig.request(R"({"id":3,"op":"nope"})"), R"({"error":"cancelled","id":3})");
  EXPECT_EQ(rig.request(R"({"id":4,"op":"cancel"})"), R"({"id":4,"result":{"cancelled":true}})");
  EXPECT_EQ(rig.request(R"({"id":5,"op":"status"})"), R"({"error":"cancelled","id":5})");
  // Refusals that come before the stopped check still come first.
  EXPECT_EQ(rig.request(R"({"id":6})"), R"({"error":"invalid_request","id":0})");
  EXPECT_EQ(rig.request(R"({"id":7,"op":"status","pane":"screen"})"),
            R"({"error":"invalid_request","id":7})");
  // None of these requests reached the desktop.
  EXPECT_TRUE(rig.desktop.calls.empty());
}

TEST(Receive, TheGateRunsBeforeTheCancelStep) {
  Rig rig;
  // The gate refuses a cancel that carries a pane, with the request's own id, and does so before
  // the cancel step runs. So the flag stays down and the next status is answered normally.
  EXPECT_EQ(rig.request(R"({"id":3,"op":"cancel","pane":"screen"})"),
            R"({"error":"invalid_request","id":3})");
  // The handler itself did not cancel (in the process the reader's early
  // check would have).
  EXPECT_FALSE(rig.cancellation.isStopped());
  EXPECT_EQ(rig.request(R"({"id":4,"op":"status"})"),
            R"({"id":4,"result":{"accessibility":true,"screen":true}})");
  // A null pane is no pane: this cancel goes through.
  EXPECT_EQ(rig.request(R"({"id":5,"op":"cancel","pane":null})"),
            R"({"id":5,"result":{"cancelled":true}})");
}

TEST(Receive, AStoppedFlagRaisedElsewhereRefusesTheNextRequest) {
  Rig rig;
  // The join makes the cancel finish before the request is sent, so the handler has to see a flag
  // raised on another thread.
  std::thread([&] { rig.cancellation.cancel(); }).join();
  EXPECT_EQ(rig.request(R"({"id":8,"op":"status"})"), R"({"error":"cancelled","id":8})");
}

TEST(Receive, EveryResponseIsOneLineWithItsLineFeed) {
  Rig rig;
  rig.request(R"({"id":1,"op":"status"})");
  rig.request("garbage");
  rig.request(R"({"id":2,"op":"cancel"})");
  // Responses reach the output in request order, each as one JSON line ending in a line feed,
  // refusals included.
  EXPECT_EQ(rig.output.text(),
            "{\"id\":1,\"result\":{\"accessibility\":true,\"screen\":true}}\n"
            "{\"error\":\"invalid_request\",\"id\":0}\n"
            "{\"id\":2,\"result\":{\"cancelled\":true}}\n");
}

// A desktop with the notes application approved and screenshotted, so the
// helper holds a latest capture.
struct Captured : ::testing::Test {
  Rig rig;
  // An ASSERT here ends the test before its body whenever the setup screenshot did not leave a
  // latest capture.
  void SetUp() override {
    rig.standardDesktop();
    rig.grant({"com.example.notes"});
    ASSERT_FALSE(rig.screenshot().empty());
    ASSERT_TRUE(rig.helper.latestCapture());
  }
};

TEST_F(Captured, TheHandlersOwnRefusalsKeepTheLatestCapture) {
  const std::string id = rig.helper.latestCapture()->id;
  // Refusals made by the handler itself leave the capture and its id as they were. Only a cancel
  // request and the dispatcher's or desktop's errors drop it, as the tests below show.
  const std::string lines[] = {
      statusOfSize(kLimit + 1),                            // too long
      "{",                                                 // undecodable
      R"({"id":2,"op":"status","x":"1"})",                 // wrong type
      R"({"id":3,"op":"status","pane":"screen"})",         // the gate
      R"({"id":4,"op":"cancel","pane":"accessibility"})",  // the gate, before cancel
  };
  for (const auto& line : lines) {
    const std::string response = rig.request(line);
    EXPECT_EQ(field(response, "error"), R"("invalid_request")") << line;
    ASSERT_TRUE(rig.helper.latestCapture()) << line;
    EXPECT_EQ(rig.helper.latestCapture()->id, id);
  }
  // Stopped by the reader, not by a cancel request: "cancelled" keeps it too.
  rig.cancellation.cancel();
  EXPECT_EQ(rig.request(R"({"id":5,"op":"status"})"), R"({"error":"cancelled","id":5})");
  ASSERT_TRUE(rig.helper.latestCapture());
  EXPECT_EQ(rig.helper.latestCapture()->id, id);
}

TEST_F(Captured, ACancelRequestDropsTheLatestCapture) {
  // A successful cancel clears the latest capture.
  EXPECT_EQ(rig.request(R"({"id":6,"op":"cancel"})"), R"({"id":6,"result":{"cancelled":true}})");
  EXPECT_FALSE(rig.helper.latestCapture());
}

TEST_F(Captured, AnyErrorOfTheDispatcherDropsTheLatestCapture) {
  // An unknown op is refused by the dispatcher, and that alone drops the capture.
  EXPECT_EQ(rig.request(R"({"id":7,"op":"no_such_op"})"),
            R"({"error":"unknown_operation","id":7})");
  EXPECT_FALSE(rig.helper.latestCapture());
}

TEST_F(Captured, ADesktopFailureDropsTheLatestCapture) {
  // The fake desktop throws while the permission prompt runs. The PlatformError becomes
  // desktop_action_failed and the capture is dropped.
  rig.desktop.duringPrompt = [](FakeDesktop&) { throw PlatformError("no session bus"); };
  EXPECT_EQ(rig.request(R"({"id":8,"op":"requestPermission","pane":"screen"})"),
            R"({"error":"desktop_action_failed","id":8})");
  EXPECT_FALSE(rig.helper.latestCapture());
}

TEST_F(Captured, ASuccessfulStatusKeepsTheLatestCapture) {
  // A successful request leaves the capture in place.
  EXPECT_EQ(rig.request(R"({"id":9,"op":"status"})"),
            R"({"id":9,"result":{"accessibility":true,"screen":true}})");
  EXPECT_TRUE(rig.helper.latestCapture());
}

TEST(Receive, ASlashInAResultStringIsEscaped) {
  Rig rig;
  // The bundle id has a slash. The request sends it escaped, and the response must write it as \/
  // with no raw slash anywhere.
  rig.standardDesktop("org.example/notes");
  rig.grant({"org.example/notes"});
  const std::string response =
      rig.request(R"({"id":10,"op":"screenshot","app":"org.example\/notes"})");
  EXPECT_NE(response.find(R"("app":"org.example\/notes")"), std::string::npos) << response;
  EXPECT_EQ(response.find("example/notes"), std::string::npos);
  // Keys in byte order, "id" before "result".
  EXPECT_EQ(response.rfind(R"({"id":10,"result":{"app":)", 0), 0u) << response.substr(0, 80);
}

// Fails every write while `failing` holds, as an exhausted allocator would.
class FailingOutput final : public Output {
 public:
  void write(std::string_view bytes) override {
    // Throws bad_alloc while failing is set; otherwise it keeps everything written in text.
    if (failing) throw std::bad_alloc();
    text.append(bytes);
  }
  bool failing = true;
  std::string text;
};

TEST(Receive, AResponseThatCannotBeWrittenIsDroppedAndTheHelperStaysFree) {
  FakeDesktop desktop;
  Cancellation cancellation;
  asio::io_context io;
  asio::thread_pool worker(1);
  FailingOutput output;
  // The Helper is built by hand rather than through Rig, so that its output can fail.
  Helper helper(cancellation, desktop, output, io, worker.get_executor());

  // Runs receive as a detached coroutine on io. run returns once io has no work left.
  asio::co_spawn(io, helper.receive(R"({"id":1,"op":"status"})"), asio::detached);
  io.run();
  // restart is required before io can run again after run has returned for lack of work.
  io.restart();
  // The response that could not be written is dropped, and the helper does not stay busy, so the
  // next request is served normally.
  EXPECT_FALSE(helper.isBusy());
  EXPECT_EQ(output.text, "");

  output.failing = false;
  asio::co_spawn(io, helper.receive(R"({"id":2,"op":"status"})"), asio::detached);
  io.run();
  EXPECT_EQ(output.text, "{\"id\":2,\"result\":{\"accessibility\":true,\"screen\":true}}\n");
  // Waits for the pool's one thread before the objects it may touch go out of scope.
  worker.join();
}

TEST(Cancellation, StaysStoppedOnceCancelled) {
  Cancellation c;
  EXPECT_FALSE(c.isStopped());
  c.cancel();
  EXPECT_TRUE(c.isStopped());
  // A second cancel is harmless, and the flag never goes back down.
  c.cancel();
  EXPECT_TRUE(c.isStopped());
}

TEST(Cancellation, ACancelOnAnotherThreadIsSeenByALoopingReader) {
  Cancellation c;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.cancel();
  });
  while (!c.isStopped()) std::this_thread::yield();
  other.join();
  EXPECT_TRUE(c.isStopped());
}

}  // namespace
