// The X11 backend's window questions with thousands of windows of another
// client on the screen: the inventory a hit check takes, the receiver
// check before each event, and the per-application capture. Runs against
// the display in DISPLAY (scripts/bench-many-windows.sh starts a private
// one); skipped without one.
//
// Arguments: how many windows the other client shows, whether they are
// override-redirect (menus, tooltips) or ordinary windows, and for the
// inventory whether one of them moved since the last question. Ordinary ones
// are for a bare server only: a window manager busy managing thousands of
// windows makes every figure after them meaningless.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/x11/x11_platform.h"

namespace {

// Another client: its own connection, holding `count` small mapped windows.
class Crowd {
 public:
  Crowd(int count, bool overrideRedirect) : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    for (int i = 0; i < count; ++i) {
      xcb_window_t w = xcb_generate_id(c_);
      uint32_t values[] = {s->white_pixel, overrideRedirect ? 1u : 0u};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, s->root, static_cast<int16_t>(i % 60 * 30),
                        static_cast<int16_t>(i / 60 % 34 * 30), 20, 20, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(c_, w);
      if (i == 0) first_ = w;
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~Crowd() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }
  // Moves its first window a pixel, and waits until the server has done
  // it: whoever keeps a window list must read it again.
  void nudge() {
    if (first_ == XCB_NONE) return;
    uint32_t x = (moved_ = !moved_) ? 1 : 0;
    xcb_configure_window(c_, first_, XCB_CONFIG_WINDOW_X, &x);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t first_ = XCB_NONE;
  bool moved_ = false;
};

bool haveDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return true;
  state.SkipWithError("no DISPLAY");
  return false;
}

// The inventory as the checks ask for it: nothing changed since the last
// question (the kept list, one round trip), or one window moved in between
// (a whole scan of the server).
void BM_Inventory(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Crowd crowd(static_cast<int>(state.range(0)), state.range(1) != 0);
  const bool changed = state.range(2) != 0;
  std::unique_ptr<Platform> platform = makeX11Platform();
  platform->windowList();  // the first questions watch the windows found
  platform->windowList();
  size_t listed = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      crowd.nudge();
      state.ResumeTiming();
    }
    auto list = platform->windowList();
    listed = list ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_Inventory)
    ->ArgNames({"windows", "override", "changed"})
    ->Args({0, 1, 0})
    ->Args({3000, 1, 0})
    ->Args({0, 1, 1})
    ->Args({3000, 1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Receiver(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Crowd crowd(static_cast<int>(state.range(0)), true);
  std::unique_ptr<Platform> platform = makeX11Platform();
  for (auto _ : state) benchmark::DoNotOptimize(platform->pointerReceiver({1900, 1070}));
}
BENCHMARK(BM_Receiver)->ArgNames({"windows"})->Arg(0)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ShareableContent(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Crowd crowd(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::unique_ptr<Platform> platform = makeX11Platform();
  for (auto _ : state) benchmark::DoNotOptimize(platform->shareableContent());
}
BENCHMARK(BM_ShareableContent)
    ->ArgNames({"windows", "override"})
    ->Args({0, 1})
    ->Args({3000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
