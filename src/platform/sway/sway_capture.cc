/*
 * Captures one output through wlr-screencopy into a memfd-backed shared-memory buffer, then copies
 * only the given rectangles of it onto a black canvas of the output's layout size. The listener
 * fills a FrameState as events arrive. capture dispatches until the frame is described, checks the
 * format, builds a buffer of exactly the described size, asks for the copy, and dispatches until
 * it is ready or has failed, all under one deadline. ShmBuffer and the frame's unique_ptr release
 * their resources on every exit, including throws. Pixels are read through pixman and scaled when
 * buffer pixels and layout points differ.
 */
#include "platform/sway/sway_capture.h"

#include <pixman.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/image/scale.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// One deadline covers both the describe wait and the copy wait, so a whole capture takes at most
// two seconds.
constexpr auto kCaptureBudget = std::chrono::milliseconds(2000);

// What the compositor says about the frame, as its events arrive.
struct FrameState {
  // Stays empty until a buffer event offers an accepted format; an output offering only other
  // formats fails the format check later.
  std::optional<uint32_t> format;
  uint32_t width = 0, height = 0, stride = 0;
  bool described = false;  // every buffer type offered (buffer_done, or the buffer event before v3)
  bool yInverted = false;
  bool ready = false;
  bool failed = false;
  // The frame object's protocol version, set before the listener is attached; it decides whether a
  // buffer_done event will come.
  uint32_t version = 1;
};

void onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
              uint32_t height, uint32_t stride) {
  auto* s = static_cast<FrameState*>(data);
  // Only the 32-bit formats pixman reads as they are.
  if (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888) {
    s->format = format;
    s->width = width;
    s->height = height;
    s->stride = stride;
  }
  // Before version 3 there is no buffer_done, so the single buffer event is the whole description.
  if (s->version < 3) s->described = true;
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<FrameState*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<FrameState*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; }
void onDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<FrameState*>(data)->described = true;
}
// Damage and dmabuf offers are ignored: only shared-memory copies are made.
const zwlr_screencopy_frame_v1_listener kFrameListener{onBuffer, onFlags,  onReady,     onFailed,
                                                       onDamage, onDmabuf, onBufferDone};

// A shared-memory buffer, released on every path.
struct ShmBuffer {
  int fd = -1;
  void* data = MAP_FAILED;
  size_t size = 0;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;
  // Teardown runs in reverse order of creation. The sentinel defaults let a buffer left half built
  // by a throw in makeBuffer free only what exists.
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data != MAP_FAILED) munmap(data, size);
    if (fd >= 0) close(fd);
  }
};

void makeBuffer(ShmBuffer& b, wl_shm* shm, const FrameState& s) {
  // For example, stride 7680 and height 1080 give 8,294,400 bytes.
  b.size = static_cast<size_t>(s.stride) * s.height;
  b.fd = memfd_create("desktop-helper-capture", MFD_CLOEXEC);
  if (b.fd < 0 || ftruncate(b.fd, static_cast<off_t>(b.size)) != 0)
    throw PlatformError("no shared memory for the capture");
  b.data = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
  if (b.data == MAP_FAILED) throw PlatformError("no shared memory for the capture");
  b.pool = wl_shm_create_pool(shm, b.fd, static_cast<int32_t>(b.size));
  b.buffer = wl_shm_pool_create_buffer(b.pool, 0, static_cast<int32_t>(s.width),
                                       static_cast<int32_t>(s.height),
                                       static_cast<int32_t>(s.stride), *s.format);
}

struct FrameRelease {
  void operator()(zwlr_screencopy_frame_v1* f) const { zwlr_screencopy_frame_v1_destroy(f); }
};

}  // namespace

Image ScreenCopy::capture(const WaylandOutput& output, const Rect& display,
                          const std::vector<Rect>& shown, int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    throw PlatformError("capture size out of range");
  const int dx = static_cast<int>(std::lround(display.minX()));
  const int dy = static_cast<int>(std::lround(display.minY()));
  const int dw = static_cast<int>(std::lround(display.w()));
  const int dh = static_cast<int>(std::lround(display.h()));
  if (dw < 1 || dh < 1 || dw > 32768 || dh > 32768) throw PlatformError("display size out of range");
  if (!wayland_.ready() || !wayland_.screencopy() || !wayland_.shm())
    throw PlatformError("the compositor offers no screen copy");

  FrameState state;
  // The cursor is never drawn into the copy (overlay_cursor 0).
  std::unique_ptr<zwlr_screencopy_frame_v1, FrameRelease> frame{
      zwlr_screencopy_manager_v1_capture_output(wayland_.screencopy(), 0, output.output)};
  // The version is read before the listener is attached, so onBuffer already sees it on the first
  // event.
  state.version = zwlr_screencopy_frame_v1_get_version(frame.get());
  zwlr_screencopy_frame_v1_add_listener(frame.get(), &kFrameListener, &state);
  const auto deadline = std::chrono::steady_clock::now() + kCaptureBudget;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };
  // left() shrinks across both waits, so the copy gets only the time the describe wait left over.
  if (!wayland_.dispatchUntil([&] { return state.described || state.failed; }, left()) ||
      state.failed)
    throw PlatformError("the compositor did not describe the output's pixels");
  // Each row needs four bytes per pixel: width 1920 needs a stride of at least 7680.
  if (!state.format || state.width == 0 || state.height == 0 ||
      state.stride < state.width * 4 || state.width > 32768 || state.height > 32768)
    throw PlatformError("the output's pixels come in no format we read");
  ShmBuffer buffer;
  makeBuffer(buffer, wayland_.shm(), state);
  // The copy is requested only once a buffer matching the description exists.
  zwlr_screencopy_frame_v1_copy(frame.get(), buffer.buffer);
  if (!wayland_.dispatchUntil([&] { return state.ready || state.failed; }, left()) || state.failed)
    throw PlatformError("the compositor did not copy the output");
  // Rows bottom to top are read as they lie, through a negative stride
  // (pixman takes one), rather than flipped in place.
  auto* bytes = static_cast<uint8_t*>(buffer.data);
  int stride = static_cast<int>(state.stride);
  if (state.yInverted) {
    // For height 1080 and stride 7680, this starts at byte 1079 × 7680, and the negative stride
    // steps upward row by row.
    bytes += static_cast<size_t>(state.height - 1) * state.stride;
    stride = -stride;
  }
  // ARGB8888 is read as x8r8g8b8 too, so alpha is dropped. source wraps the buffer's memory; being
  // declared after buffer, it is destroyed before the memory is unmapped.
  PixmanImage source{pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(state.width),
                                              static_cast<int>(state.height),
                                              reinterpret_cast<uint32_t*>(bytes), stride)};
  // Allocated zeroed by pixman: black already, as x8r8g8b8 ignores alpha.
  PixmanImage canvas{pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, nullptr, 0)};
  if (!source || !canvas) throw PlatformError("out of memory for the capture");
  // A scaled output has more buffer pixels than layout points.
  if (static_cast<int>(state.width) != dw || static_cast<int>(state.height) != dh) {
    pixman_transform_t scale;
    // The transform maps canvas coordinates to source coordinates. At output scale 2, 3840 over
    // 1920 gives 2.0, so canvas pixel (x, y) samples source (2x, 2y).
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(state.width) / dw),
                                pixman_double_to_fixed(double(state.height) / dh));
    pixman_image_set_transform(source.get(), &scale);
    pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  for (const Rect& r : shown) {
    // Whole pixels inside the area only: a pixel half outside it may
    // belong to what lies above.
    int x0 = static_cast<int>(std::ceil(r.minX())) - dx, y0 = static_cast<int>(std::ceil(r.minY())) - dy;
    int x1 = static_cast<int>(std::floor(r.maxX())) - dx, y1 = static_cast<int>(std::floor(r.maxY())) - dy;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, dw);
    y1 = std::min(y1, dh);
    // Areas outside the display, or thinner than a whole pixel, are skipped. Overlapping areas
    // just copy the same pixels again, since SRC overwrites.
    if (x1 <= x0 || y1 <= y0) continue;
    // Source and destination use the same offsets, because the transform already maps layout
    // positions into buffer pixels.
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, canvas.get(), x0, y0, 0, 0, x0,
                             y0, x1 - x0, y1 - y0);
  }
  // The canvas has the display's layout size; canvasImage is given the requested width and height.
  return canvasImage(canvas.get(), width, height);
}
