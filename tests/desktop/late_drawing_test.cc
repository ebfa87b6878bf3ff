// Windows that draw late, through the built binary: the first screenshot
// of a launched application, and the one after a click that opens a
// dialog, show what the windows drew, not the blank they were when mapped.
// Judged by the screenshot's pixels: our late painter fills its window red
// 1.5 s after it is mapped and its dialog blue 1.2 s after.

#include <signal.h>

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

const std::string kId = "dev.desktophelper.LatePainter";

// How many pixels of the screenshot are of about that colour.
size_t pixelsOf(const Image& image, uint8_t r, uint8_t g, uint8_t b) {
  size_t n = 0;
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    if (std::abs(image.rgba[i] - r) < 24 && std::abs(image.rgba[i + 1] - g) < 24 &&
        std::abs(image.rgba[i + 2] - b) < 24)
      ++n;
  return n;
}

class LateDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    session_ = DesktopSession::get();
    if (!session_) GTEST_SKIP() << "Xvfb is not installed";
    log_ = session_->dir() / "late-painter.log";
    std::ofstream(session_->dataHome() / "applications" / (kId + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Late Painter\nExec=" << DH_LATE_PAINTER
        << " --log " << log_.string() << " --id " << kId << " --at 200,150,400,300\n"
        << "StartupWMClass=" << kId << "\n";
    helper_ = std::make_unique<HelperProcess>();
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
    if (const std::string started = waitForLog(Probe{-1, log_, kId}, {"\"started\""}, 100ms);
        !started.empty())
      kill(std::stoi(started.substr(started.find("\"pid\":") + 6)), SIGTERM);
  }
  std::unique_ptr<Response> send(const std::string& line, std::chrono::milliseconds timeout = 20s) {
    return parse(helper_->request(line, timeout));
  }

  DesktopSession* session_ = nullptr;
  std::filesystem::path log_;
  std::unique_ptr<HelperProcess> helper_;
};

TEST_F(LateDrawing, TheScreenshotsWaitForTheNewWindowsToDraw) {
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":[")" + kId + R"("]})")->error(), "");
  std::unique_ptr<Response> launched =
      send(R"({"id":2,"op":"activate_app","app":")" + kId + "\"}", 40s);
  ASSERT_EQ(launched->error(), "");
  std::optional<Image> image = decodeScreenshot(*launched);
  ASSERT_TRUE(image);
  // The window's 400x300 at 0.75: 67,500 pixels, all red once drawn.
  EXPECT_GT(pixelsOf(*image, 0xcc, 0x22, 0x22), 60000u) << "the launched window was captured blank";

  // A click opens the dialog at once; it draws 1.2 s later, well after
  // the 0.3 s pause.
  const std::string shot = launched->text("screenshotId").value_or("");
  std::unique_ptr<Response> clicked = send(R"({"id":3,"op":"click","screenshotId":")" + shot +
                                           R"(","x":)" + px(500) + R"(,"y":)" + px(400) + "}");
  ASSERT_EQ(clicked->error(), "");
  ASSERT_FALSE(waitForLog(Probe{-1, log_, kId}, {"\"dialog\""}, 1s).empty());
  image = decodeScreenshot(*clicked);
  ASSERT_TRUE(image);
  // The dialog's 200x150 at 0.75: 16,875 pixels.
  EXPECT_GT(pixelsOf(*image, 0x22, 0x22, 0xcc), 15000u) << "the dialog was captured blank";
}

}  // namespace
