#pragma once

// The probe captured and acted on through a helper process, for the tests
// of where pointer events arrive. The cases are written once, as functions
// of the fixture, and run in a session with openbox and on a bare server;
// so the fixture's helpers are public.

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "helper_process.h"
#include "intruder_process.h"
#include "platform/x11/x11_platform.h"

inline constexpr const char* kProbeId = "dev.desktophelper.Probe";

// Screenshots of the 1920x1080 screen are 1440x810.
inline std::string px(double screen) { return std::to_string(screen * 0.75); }

inline std::string rect(double x, double y, double w, double h) {
  return std::to_string(int(x)) + "," + std::to_string(int(y)) + "," + std::to_string(int(w)) +
         "," + std::to_string(int(h));
}

class PointerDelivery : public ::testing::Test {
 public:
  static void startSuite(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
    probe_ = startProbe(kProbeId, "Probe", 100, 80, 600, 400);
    platform_ = makeX11Platform();
  }
  static void TearDownTestSuite() {
    DesktopSession* s = DesktopSession::get();
    if (s && probe_) s->stop(probe_->pid);
    probe_.reset();
    platform_.reset();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(probe_) << "the probe did not start";
    helper_ = std::make_unique<HelperProcess>();
    seen_ = probeLog(*probe_).size();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
  }

  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }

  // Approves the probe, brings it to the front and returns its screenshot.
  std::unique_ptr<Response> frontProbe() {
    EXPECT_EQ(
        send(R"({"id":1,"op":"setApproved","approved":["dev.desktophelper.Probe"]})")->error(), "");
    return send(R"({"id":2,"op":"activate_app","app":"dev.desktophelper.Probe"})");
  }
  std::string shotId() { return frontProbe()->text("screenshotId").value_or(""); }

  std::string click(const std::string& shot, double x, double y) {
    return send(R"({"id":5,"op":"click","screenshotId":")" + shot + R"(","x":)" + px(x) +
                R"(,"y":)" + px(y) + "}")
        ->error();
  }
  std::string scroll(const std::string& shot, double x, double y) {
    return send(R"({"id":6,"op":"scroll","screenshotId":")" + shot + R"(","x":)" + px(x) +
                R"(,"y":)" + px(y) + R"(,"direction":"down","amount":1})")
        ->error();
  }

  // The probe's presses and wheel events since the case began.
  std::vector<std::string> probeReceived() {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(300));  // anything posted has arrived by now
    std::vector<std::string> out, all = probeLog(*probe_);
    for (size_t i = seen_; i < all.size(); ++i)
      if (all[i].find("\"press\"") != std::string::npos ||
          all[i].find("\"scroll\"") != std::string::npos)
        out.push_back(all[i]);
    return out;
  }

  // The probe's log lines since the case began that hold `needle`.
  std::vector<std::string> probeLines(const std::string& needle) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(300));  // anything posted has arrived by now
    std::vector<std::string> out, all = probeLog(*probe_);
    for (size_t i = seen_; i < all.size(); ++i)
      if (all[i].find(needle) != std::string::npos) out.push_back(all[i]);
    return out;
  }

  // The probe's client window and its frame on the screen.
  static std::pair<xcb_window_t, Rect> probeWindow() {
    std::optional<std::vector<WindowRecord>> list = platform_->windowList();
    if (list)
      for (const WindowRecord& r : *list)
        if (r.ownerPid == probe_->pid && r.bounds && r.bounds->w() >= 600)
          return {static_cast<xcb_window_t>(*r.number), *r.bounds};
    return {0, Rect{}};
  }

  // Refused with `code`, and neither application got anything.
  void expectRefusedEverywhere(const std::string& error, const Intruder& intruder,
                               const char* what) {
    EXPECT_EQ(error, "covered_window") << what;
    EXPECT_TRUE(probeReceived().empty()) << what;
    for (const std::string& line : intruder.received()) ADD_FAILURE() << what << ": " << line;
  }

  static inline std::optional<Probe> probe_;
  static inline std::unique_ptr<Platform> platform_;
  std::unique_ptr<HelperProcess> helper_;
  size_t seen_ = 0;
};
