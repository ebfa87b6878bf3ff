// The port's contract on the X11 backend and its private X session, and
// what only an X11 backend meets.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "backend_contract.h"
#include "desktop_session.h"
#include "platform/x11/x11_platform.h"

using namespace std::chrono_literals;

namespace {

// The probe is placed where asked, and GTK on X11 logs root coordinates.
class X11ContractSession : public ContractSession {
 public:
  explicit X11ContractSession(DesktopSession& session) : session_(session) {}
  std::filesystem::path dir() const override { return session_.dir(); }
  std::optional<Probe> startProbe(const std::string& id) override {
    return ::startProbe(id, "Probe", 100, 80, 800, 600);
  }
  void stop(pid_t pid) override { session_.stop(pid); }
  std::optional<Rect> content(const Probe& probe) override {
    const std::string ready = waitForLog(probe, {"\"ready\""});
    std::optional<double> x = logNumber(ready, "originX"), y = logNumber(ready, "originY"),
                          w = logNumber(ready, "width"), h = logNumber(ready, "height");
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect{*x, *y, *w, *h};
  }
  Point logOrigin(const Probe&) override { return {0, 0}; }

 private:
  DesktopSession& session_;
};

ContractSession* x11Session() {
  DesktopSession* session = DesktopSession::get();
  if (!session) return nullptr;
  static X11ContractSession contract(*session);
  return &contract;
}

}  // namespace

namespace {

// A bare X client of the test's own, outside any toolkit.
struct RawWindow {
  xcb_connection_t* c = nullptr;
  xcb_window_t w = 0;
  ~RawWindow() {
    if (c) xcb_disconnect(c);
  }
};

}  // namespace

// What only an X11 backend meets: X clients of the test's own.
class X11Backend : public BackendContract {};

TEST_P(X11Backend, WindowClassTextReachesTheHostAsValidUtf8) {
  // WM_CLASS is Latin-1 by the book: "Café" arrives as the byte E9. Passed
  // on raw, it would make every "apps" answer unwritable as JSON.
  RawWindow raw;
  raw.c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(raw.c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(raw.c)).data;
  raw.w = xcb_generate_id(raw.c);
  xcb_create_window(raw.c, XCB_COPY_FROM_PARENT, raw.w, screen->root, 1200, 700, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char wmClass[] = "caf\xe9\0Caf\xe9";  // instance, class, each NUL-terminated
  xcb_change_property(raw.c, XCB_PROP_MODE_REPLACE, raw.w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wmClass, wmClass);
  xcb_map_window(raw.c, raw.w);
  xcb_flush(raw.c);

  std::optional<RunningApplication> mine;
  for (int i = 0; i < 100 && !mine; ++i) {
    for (RunningApplication& app : platform_->runningApplications())
      if (app.pid == getpid()) mine = app;
    if (!mine) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(mine) << "the window was never managed";
  EXPECT_EQ(mine->bundleId, "Caf\xc3\xa9");
  EXPECT_EQ(mine->name, "Caf\xc3\xa9");
}

namespace {

const BackendUnderTest kX11{"X11", &makeX11Platform, &x11Session};

}  // namespace

// The X11 backend with its session (sway instantiates the same cases in
// tests/sway/backend_contract_sway.cc).
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values(kX11), backendName);
INSTANTIATE_TEST_SUITE_P(X11Only, X11Backend, ::testing::Values(kX11), backendName);
