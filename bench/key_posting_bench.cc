// The X11 backend's key posting, per key: the checks made with the server
// held (focus, receiver, the keyboard's grab, its modifier state, every
// binding on the way from root to the receiver), the press and release,
// and the sync before the server is let go. Runs against the display in
// DISPLAY (scripts/bench-keys.sh starts a private one); skipped without one.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/x11/x11_platform.h"

namespace {

// Another client's window holding the focus and reading the keys it gets.
class FocusedWindow {
 public:
  FocusedWindow() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    uint32_t values[] = {s->white_pixel, 1u, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, s->root, 0, 0, 400, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    // A window manager hands the focus back to a window of its own when it
    // sees a new one take it: the focus is set after it has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    reader_ = std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) std::free(e);
    });
  }
  ~FocusedWindow() {
    if (reader_.joinable()) {
      xcb_destroy_window(c_, window_);  // its DestroyNotify is never read; shutdown ends the wait
      xcb_flush(c_);
      shutdown(xcb_get_file_descriptor(c_), 2);
      reader_.join();
    }
    xcb_disconnect(c_);
  }
  bool ok() const { return !xcb_connection_has_error(c_); }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = XCB_NONE;
  std::thread reader_;
};

// Arguments: 0 a named key (Return, down and up), or 1 a chunk of 16
// characters of text; the time is per key.
void BM_PostKeys(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return state.SkipWithError("no DISPLAY");
  FocusedWindow focused;
  if (!focused.ok()) return state.SkipWithError("no connection");
  std::unique_ptr<Platform> platform = makeX11Platform();
  const std::optional<KeyReceiver> receiver = platform->keyReceiver();
  if (!receiver) return state.SkipWithError("no key receiver");
  const bool text = state.range(0) != 0;
  const std::vector<KeyEvent> events =
      text ? std::vector<KeyEvent>{{0, true, 0, u"abcdefghijklmnop"}, {0, false, 0, {}}}
           : std::vector<KeyEvent>{{36, true, 0, {}}, {36, false, 0, {}}};
  const int keys = text ? 16 : 1;
  size_t pressed = 0;
  for (auto _ : state)
    if (platform->postKeys(events, *receiver, pressed) != KeyPosting::posted)
      return state.SkipWithError("the keys were not posted");
  state.SetItemsProcessed(state.iterations() * keys);
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * keys),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostKeys)->ArgNames({"text"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
