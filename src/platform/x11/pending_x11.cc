// Placeholder until the X11 backend lands; this file is deleted then.
#include "platform/x11/x11_platform.h"

namespace {
class NoDesktop final : public Platform {
 public:
  Desktop desktop() const override { return Desktop::x11; }
  bool screenCaptureAllowed() override { return false; }
  bool accessibilityTrusted() override { return false; }
  void requestScreenCapture() override {}
  void requestAccessibility() override {}
  std::optional<std::vector<WindowRecord>> windowList() override { return std::nullopt; }
  ShareableContent shareableContent() override { throw PlatformError("no display"); }
  Image captureImage(const CaptureRequest&) override { throw PlatformError("no display"); }
  Rect displayBounds(uint32_t) override { return {}; }
  std::optional<std::vector<uint8_t>> encodePng(const Image&) override { return std::nullopt; }
  std::vector<RunningApplication> runningApplications() override { return {}; }
  std::optional<RunningApplication> applicationWithPid(int32_t) override { return std::nullopt; }
  std::vector<RunningApplication> applicationsWithBundleId(const std::string&) override {
    return {};
  }
  std::optional<int32_t> frontmostPid() override { return std::nullopt; }
  void activate(int32_t) override {}
  std::optional<std::string> applicationFile(const std::string&) override { return std::nullopt; }
  RunningApplication launch(const std::string&) override { throw PlatformError("no display"); }
  FocusedElement focusedElement() override { return {}; }
  bool postMouse(const std::vector<MouseEvent>&) override { return false; }
  bool postScroll(const ScrollEvent&) override { return false; }
  bool postKeys(const std::vector<KeyEvent>&) override { return false; }
};
}  // namespace

std::unique_ptr<Platform> makeX11Platform() { return std::make_unique<NoDesktop>(); }
