// What holding the server costs: a click and a wheel click are posted in one
// step with their last checks, and a capture reads its windows' trees and
// pixels, with the X server held. Each figure is the time of the whole step
// for the helper, and, as counters, how long another client's round trip
// took meanwhile at the most and on average: the time the rest of the
// desktop waits for us. Runs against the display in DISPLAY
// (scripts/bench-server-grab.sh starts a private one); skipped without one.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/x11/x11_platform.h"

namespace {

// A window of this process, so that the events posted at it are for a pid
// the checks accept.
class OwnWindow {
 public:
  OwnWindow() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_window_t w = xcb_generate_id(c_);
    uint32_t values[] = {s->white_pixel, 1u};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, s->root, 100, 100, 800, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~OwnWindow() { xcb_disconnect(c_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_); }

 private:
  xcb_connection_t* c_;
};

// Another client asking the server one thing after another, timing each
// answer, for as long as it lives.
class Bystander {
 public:
  Bystander() : c_(xcb_connect(nullptr, nullptr)), thread_([this] { run(); }) {}
  ~Bystander() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(c_);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;
  void report(benchmark::State& state) const {
    state.counters["others_max_ms"] = worst_.load() / 1000.0;
    state.counters["others_mean_ms"] =
        count_ ? static_cast<double>(total_.load()) / count_.load() / 1000.0 : 0.0;
  }

 private:
  void run() {
    while (!stop_ && !xcb_connection_has_error(c_)) {
      const auto start = std::chrono::steady_clock::now();
      std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
      worst_ = std::max(worst_.load(), us);
      total_ += us;
      ++count_;
    }
  }

  xcb_connection_t* c_;
  std::atomic<bool> stop_{false};
  std::atomic<long> worst_{0}, total_{0}, count_{0};
  std::thread thread_;
};

bool haveDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return true;
  state.SkipWithError("no DISPLAY");
  return false;
}

void BM_GrabbedClick(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  OwnWindow window;
  std::unique_ptr<Platform> platform = makeX11Platform();
  const Point at{400, 300};
  const std::vector<MouseEvent> click = {{MouseEventType::leftDown, at, MouseButton::left, 1},
                                         {MouseEventType::leftUp, at, MouseButton::left, 1}};
  if (!window.ok() || platform->postMouse(click, getpid()) != PointerPosting::posted) {
    state.SkipWithError("the click was not posted");
    return;
  }
  Bystander others;
  for (auto _ : state) benchmark::DoNotOptimize(platform->postMouse(click, getpid()));
  others.report(state);
}
BENCHMARK(BM_GrabbedClick)->Unit(benchmark::kMillisecond);

void BM_GrabbedWheel(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  OwnWindow window;
  std::unique_ptr<Platform> platform = makeX11Platform();
  const Point at{400, 300};
  if (!window.ok() || platform->postScroll(at, {-1, 0}, getpid()) != PointerPosting::posted) {
    state.SkipWithError("the wheel was not posted");
    return;
  }
  Bystander others;
  for (auto _ : state) benchmark::DoNotOptimize(platform->postScroll(at, {-1, 0}, getpid()));
  others.report(state);
}
BENCHMARK(BM_GrabbedWheel)->Unit(benchmark::kMillisecond);

// The capture of one 800x600 window on the whole screen, scaled to
// 1440x810; the server is held for the reading part only.
void BM_GrabbedCapture(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  OwnWindow window;
  std::unique_ptr<Platform> platform = makeX11Platform();
  const ShareableContent content = platform->shareableContent();
  if (!window.ok() || content.displays.empty()) {
    state.SkipWithError("no display to capture");
    return;
  }
  const CaptureRequest request{content.displays.front().id, getpid(), "bench", 1440, 810};
  Bystander others;
  for (auto _ : state) benchmark::DoNotOptimize(platform->captureImage(request));
  others.report(state);
}
BENCHMARK(BM_GrabbedCapture)->Unit(benchmark::kMillisecond);

// The same bystander with nobody holding the server: its own round trip.
void BM_BystanderAlone(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Bystander others;
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  others.report(state);
}
BENCHMARK(BM_BystanderAlone)->Unit(benchmark::kMillisecond);

}  // namespace
