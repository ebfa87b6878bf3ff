#include <uuid/uuid.h>

#include "channel/helper.h"
#include "channel/refusal.h"
#include "screen/crop.h"
#include "screen/geometry.h"
#include "screen/hit.h"

namespace {

// The largest PNG sent to the host, before base64.
constexpr size_t kMaxPngBytes = 9000000;

std::string newCaptureId() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

// What the capture will show: the application, one of its ordinary windows,
// and the display that window is on.
struct Subject {
  SharedApplication application;
  SharedDisplay display;
};

std::optional<Subject> chooseSubject(const ShareableContent& content, const std::string& app) {
  const SharedApplication* application = nullptr;
  for (const auto& a : content.applications)
    if (a.bundleId == app) {
      application = &a;
      break;
    }
  if (!application) return std::nullopt;
  const SharedWindow* window = nullptr;
  for (const auto& w : content.windows)
    if (w.ownerPid && *w.ownerPid == application->pid && w.layer == 0) {
      window = &w;
      break;
    }
  if (!window) return std::nullopt;
  // The window only selects the display; the whole display is captured.
  for (const auto& d : content.displays)
    if (d.frame.intersects(window->frame)) return Subject{*application, d};
  return std::nullopt;
}

// The region was named in pixels of that display as it was then, for that
// process: a zoom shows nothing else.
void requireSameSubject(const ZoomSource& zoomed, const SharedDisplay& display, int32_t pid,
                        uint64_t started) {
  if (display.id != zoomed.display || !(display.frame == zoomed.frame))
    throw Refusal::denied("display_changed");
  if (pid != zoomed.pid || started != zoomed.started) throw Refusal::denied("app_not_regular");
}

// The zoom's part of the picture. The cut is worked out for the size asked
// for: an image of any other size would put the region elsewhere.
Image regionOf(const Image& image, const Geometry::ZoomPlan& plan) {
  std::optional<Image> part;
  if (image.width == plan.width && image.height == plan.height)
    part = crop(image, plan.cropX, plan.cropY, plan.cropWidth, plan.cropHeight);
  if (!part) throw Refusal::denied("image_unavailable");
  return std::move(*part);
}

}  // namespace

Geometry::Bounds Helper::sizeBounds(const Request& request) {
  const std::optional<Geometry::Bounds> bounds = Geometry::bounds(request.maxSide, request.maxPixels);
  if (!bounds) throw Refusal::denied("invalid_request");
  return *bounds;
}

std::shared_ptr<const std::vector<uint8_t>> Helper::pngOf(const Image& image,
                                                          const std::string& app,
                                                          uint64_t heldFrame) {
  // Nothing on the picture changed: the same bytes, under a new id. Every
  // check of the screenshot has run all the same.
  if (held_ && heldFrame != 0 && image.frame == heldFrame && image.rgba.empty() &&
      image.width == held_->width && image.height == held_->height)
    return held_->png;
  held_.reset();
  auto encoded = platform_.encodePng(image);
  if (!encoded || encoded->size() > kMaxPngBytes) throw Refusal::denied("image_unavailable");
  auto png = std::make_shared<const std::vector<uint8_t>>(std::move(*encoded));
  if (image.frame != 0) held_ = HeldPicture{image.frame, app, image.width, image.height, png};
  return png;
}

asio::awaitable<JsonObject> Helper::screenshot(std::string app, Geometry::Bounds bounds) {
  co_return co_await shoot(std::move(app), bounds, nullptr);
}

asio::awaitable<JsonObject> Helper::shoot(std::string app, Geometry::Bounds bounds,
                                          const ZoomSource* zoomed) {
  check(app, false);
  // A screenshot that fails from here on must leave nothing to act on.
  latest.reset();

  const ShareableContent content = co_await offload([&] { return platform_.shareableContent(); });
  // The host may have cancelled, or withdrawn approval, while we waited.
  check(app, false);

  auto subject = chooseSubject(content, app);
  if (!subject) throw Refusal::denied("no_visible_window");
  const int32_t pid = subject->application.pid;
  requireRegular(pid);
  // Which process this is, so that no later check takes another process
  // given the same pid for it.
  const std::optional<uint64_t> started = platform_.processStart(pid);
  if (!started) throw Refusal::denied("app_not_regular");
  if (zoomed) requireSameSubject(*zoomed, subject->display, pid, *started);

  const Rect& frame = subject->display.frame;
  std::optional<Geometry::ZoomPlan> plan;
  if (zoomed) plan = Geometry::zoom(frame, zoomed->region, bounds);
  const auto [width, height] =
      plan ? std::pair{plan->width, plan->height} : Geometry::size(frame, bounds);
  // A zoom keeps a part of its picture, which a later capture could not
  // call unchanged: it never reuses one, nor is reused.
  const uint64_t heldFrame = !plan && held_ && held_->app == app ? held_->frame : 0;
  const CaptureRequest request{
      subject->display.id, pid, subject->application.bundleId, width, height, heldFrame};
  const std::vector<WindowFrame> before = windowList();
  const Image image = co_await offload([&] { return platform_.captureImage(request); });
  const std::vector<WindowFrame> after = windowList();
  check(app, false, pid);
  if (platform_.processStart(pid) != started) throw Refusal::denied("app_not_regular");

  std::shared_ptr<const std::vector<uint8_t>> png =
      plan ? pngOf(regionOf(image, *plan), app, 0) : pngOf(image, app, heldFrame);

  Capture capture;
  capture.id = newCaptureId();
  capture.app = app;
  capture.pid = pid;
  capture.display = subject->display.id;
  capture.frame = subject->display.frame;
  // The image as delivered, which the host's pixel positions refer to.
  capture.width = image.width;
  capture.height = image.height;
  if (plan) {
    capture.width = plan->cropWidth;
    capture.height = plan->cropHeight;
    capture.shown = plan->shown;
  }
  // Only windows that stayed put while the image was made can be acted on.
  capture.windows = Hit::stable(before, after, pid);
  capture.started = *started;
  latest = capture;

  co_return JsonObject{{"app", app},
                       {"data", JsonBase64{std::move(png)}},
                       {"height", capture.height},
                       {"screenshotId", capture.id},
                       {"width", capture.width}};
}
