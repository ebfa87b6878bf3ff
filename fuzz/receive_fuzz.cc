// Helper::receive over the scriptable desktop, fed any sequence of lines:
// request lines go to the helper; lines starting with '#' are the harness's
// own (see below). Every event the desktop receives is judged by an
// independent oracle, and at the end every request line must have been
// answered exactly once. Pauses cost nothing: the boot clock is virtual.
// Screenshot ids are random, so in a request line "$ID" stands for the
// latest one answered and "$OLD" for the one before. With DH_FUZZ_TRACE
// set, the lines and the responses are printed as they pass.
//
//   #tick       let 10 ms pass (a keystroke gap)
//   #wait       let time pass until the operation under way has finished
//   #react ...  the desktop script line to run once, right after the next
//               batch of events (the desktop reacting to a click, say)
//   #...        any other line is a desktop script line (desktop_script.h)

#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel/boot_clock.h"
#include "channel/helper.h"
#include "desktop_script.h"
#include "receive_oracle.h"
#include "require.h"
#include "support/fake_desktop.h"
#include "virtual_time.h"

namespace {

class LineOutput final : public Output {
 public:
  void write(std::string_view bytes) override {
    require(!bytes.empty() && bytes.back() == '\n', "each response is written whole");
    fresh_.emplace_back(bytes.substr(0, bytes.size() - 1));
    ++count;
  }
  std::vector<std::string> take() { return std::exchange(fresh_, {}); }
  size_t count = 0;

 private:
  std::vector<std::string> fresh_;
};

class Harness {
 public:
  Harness() : helper_(cancellation_, desktop_, output_, io_, io_.get_executor()) {
    // The worker is the main executor itself: the run is single-threaded,
    // so an input replays exactly.
    standardFuzzDesktop(desktop_);
    desktop_.duringCapture = [this](FakeDesktop&) {
      oracle_.captureMade(desktop_.captures.back());
    };
    desktop_.afterPost = [this](FakeDesktop& d, const std::vector<PostedEvent>& batch) {
      oracle_.eventsPosted(batch);
      if (!reaction_.empty()) applyDesktopScript(d, std::exchange(reaction_, {}));
    };
  }

  void line(const std::string& text) {
    if (trace_) std::fprintf(stderr, "> %s\n", text.c_str());
    if (text == "#tick") {
      pass(std::chrono::milliseconds(10));
    } else if (text == "#wait") {
      finish();
    } else if (text.starts_with("#react ")) {
      reaction_ = text.substr(7);
    } else if (text.starts_with("#")) {
      applyDesktopScript(desktop_, text.substr(1));
    } else {
      const std::string request = withIds(text);
      oracle_.lineSent(request, !helper_.isBusy());
      ++sent_;
      asio::co_spawn(io_, helper_.receive(request), asio::detached);
      run();
    }
  }

  // Lets time pass until nothing is under way, then checks that every
  // request line has its one answer.
  void end() {
    finish();
    require(output_.count == sent_, "every request line is answered exactly once");
  }

 private:
  void run() {
    io_.poll();
    const std::vector<std::string> responses = output_.take();
    for (const std::string& r : responses) {
      if (trace_) std::fprintf(stderr, "< %.200s\n", r.c_str());
      noteScreenshotId(r);
    }
    oracle_.responsesWritten(responses);
  }

  void noteScreenshotId(const std::string& response) {
    static constexpr std::string_view kKey = "\"screenshotId\":\"";
    const size_t at = response.find(kKey);
    if (at == std::string::npos) return;
    const size_t begin = at + kKey.size();
    previousId_ =
        std::exchange(latestId_, response.substr(begin, response.find('"', begin) - begin));
  }

  std::string withIds(std::string line) const {
    const std::pair<std::string_view, const std::string*> names[] = {{"$ID", &latestId_},
                                                                     {"$OLD", &previousId_}};
    for (const auto& [name, id] : names)
      for (size_t at = 0; (at = line.find(name, at)) != std::string::npos; at += id->size())
        line.replace(at, name.size(), *id);
    return line;
  }

  void pass(std::chrono::nanoseconds time) {
    advanceBootClock(time);
    // A timer that expires first makes the reactor look at its timers now.
    kick_.expires_at(BootClock::time_point{});
    kick_.async_wait([](const asio::error_code&) {});
    run();
  }

  void finish() {
    // Longer than any operation can wait: typing 500 characters, a launch.
    for (int round = 0; round < 1000 && helper_.isBusy(); ++round) pass(std::chrono::seconds(1));
    require(!helper_.isBusy(), "every operation finishes");
  }

  FakeDesktop desktop_;
  Cancellation cancellation_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  LineOutput output_;
  Helper helper_;
  ReceiveOracle oracle_{desktop_};
  BootTimer kick_{io_};
  std::string reaction_;
  std::string latestId_;
  std::string previousId_;
  size_t sent_ = 0;
  const bool trace_ = std::getenv("DH_FUZZ_TRACE") != nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Harness harness;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    harness.line(std::string(text.substr(start, end - start)));
    start = end + 1;
  }
  harness.end();
  return 0;
}
