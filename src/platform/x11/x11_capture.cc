#include "platform/x11/x11_capture.h"

#include <pixman.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/image/scale.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/xcb_reply.h"

namespace {

// Paints the parts of `areas` inside `clip` (root coordinates) black on a
// canvas whose origin is the root point (dx, dy).
void blackOut(pixman_image_t* canvas, const std::vector<Rect>& areas, const Rect& clip, int dx,
              int dy) {
  static const pixman_color_t kBlack{0, 0, 0, 0xffff};
  std::vector<pixman_rectangle16_t> boxes;
  for (const Rect& r : areas) {
    // Whole pixels that the area touches at all.
    double left = std::max(std::floor(r.minX()), clip.minX());
    double top = std::max(std::floor(r.minY()), clip.minY());
    double right = std::min(std::ceil(r.maxX()), clip.maxX());
    double bottom = std::min(std::ceil(r.maxY()), clip.maxY());
    if (right <= left || bottom <= top) continue;
    boxes.push_back({static_cast<int16_t>(left - dx), static_cast<int16_t>(top - dy),
                     static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)});
  }
  if (!boxes.empty())
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, canvas, &kBlack, static_cast<int>(boxes.size()),
                                 boxes.data());
}

}  // namespace

WindowCapture::~WindowCapture() { releaseShm(); }

void WindowCapture::redirectOnce() {
  if (redirected_) return;
  // Automatic redirection keeps every top-level's contents in a pixmap of
  // its own while the server still draws the screen. A running compositor
  // has redirected them already; its refusal changes nothing for us.
  xcb_composite_redirect_subwindows(x_.get(), x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  x_.sync();
  x_.drain();
  redirected_ = true;
}

Image WindowCapture::capture(const std::vector<TopLevel>& windows, int32_t pid, const Rect& display,
                             int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    throw PlatformError("capture size out of range");
  int dx = static_cast<int>(std::lround(display.minX()));
  int dy = static_cast<int>(std::lround(display.minY()));
  int dw = static_cast<int>(std::lround(display.w()));
  int dh = static_cast<int>(std::lround(display.h()));
  if (dw < 1 || dh < 1 || dw > 32768 || dh > 32768)
    throw PlatformError("display size out of range");
  redirectOnce();

  const std::vector<Read> reads =
      readAll(windows, pid, Rect{double(dx), double(dy), double(dw), double(dh)});
  PixmanImage canvas{pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, nullptr, 0)};
  if (!canvas) throw PlatformError("out of memory for the canvas");
  for (const Read& read : reads) {
    const Pixels& pixels = read.pixels;
    pixman_format_code_t format = pixels.depth == 32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
    PixmanImage source{pixman_image_create_bits(format, pixels.width, pixels.height,
                                                const_cast<uint32_t*>(pixels.data.data()),
                                                pixels.width * 4)};
    if (!source) throw PlatformError("out of memory for a window image");
    const int left = static_cast<int>(read.drawn.minX()), top = static_cast<int>(read.drawn.minY());
    pixman_image_composite32(pixels.depth == 32 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, source.get(),
                             nullptr, canvas.get(), 0, 0, 0, 0, left - dx, top - dy, pixels.width,
                             pixels.height);
    blackOut(canvas.get(), read.blackOut, read.drawn, dx, dy);
  }

  return canvasImage(canvas.get(), width, height);
}

std::vector<WindowCapture::Read> WindowCapture::readAll(const std::vector<TopLevel>& windows,
                                                        int32_t pid, const Rect& display) {
  const int dx = static_cast<int>(display.minX()), dy = static_cast<int>(display.minY());
  const int dw = static_cast<int>(display.w()), dh = static_cast<int>(display.h());
  std::vector<Read> reads;
  ServerGrab hold(x_);
  // Every change up to now is heard before the trees are read.
  x_.sync();
  x_.drain();
  for (const TopLevel& top : windows) {
    if (!top.bounds) continue;
    const Rect& b = *top.bounds;
    int wx = static_cast<int>(b.minX()), wy = static_cast<int>(b.minY());
    int left = std::max(wx, dx), top_ = std::max(wy, dy);
    int right = std::min(wx + static_cast<int>(b.w()), dx + dw);
    int bottom = std::min(wy + static_cast<int>(b.h()), dy + dh);
    if (right <= left || bottom <= top_) continue;
    // Another application's window inside this one shows only in its own
    // screenshot; a tree that cannot be read is not drawn at all.
    std::vector<xcb_window_t> own;
    std::optional<std::vector<Rect>> foreign = foreignDescendants(x_, top, pid, &own);
    if (!foreign) continue;
    changes_.watch(top.frame, own);
    Read read;
    // A window that vanished since the listing simply is not drawn.
    if (!windowPixels(top.frame, left - wx, top_ - wy, right - left, bottom - top_, read.pixels))
      continue;
    read.drawn =
        Rect{double(left), double(top_), double(read.pixels.width), double(read.pixels.height)};
    read.blackOut = std::move(*foreign);
    for (const Rect& r : changes_.takeAreas(top)) read.blackOut.push_back(r);
    reads.push_back(std::move(read));
  }
  return reads;
}

bool WindowCapture::windowPixels(xcb_window_t window, int x, int y, int w, int h, Pixels& out) {
  xcb_connection_t* c = x_.get();
  xcb_pixmap_t pixmap = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error{
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))};
  if (error) return false;
  bool ok = readPixmap(pixmap, x, y, w, h, out);
  xcb_free_pixmap(c, pixmap);
  xcb_flush(c);
  return ok;
}

bool WindowCapture::readPixmap(xcb_drawable_t pixmap, int x, int y, int w, int h, Pixels& out) {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_get_geometry_reply_t> g{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr)};
  if (!g) return false;
  // The window may have shrunk since it was listed.
  w = std::min(w, static_cast<int>(g->width) - x);
  h = std::min(h, static_cast<int>(g->height) - y);
  if (w <= 0 || h <= 0) return false;
  if (g->depth != 24 && g->depth != 32) throw PlatformError("unsupported window depth");
  out.depth = g->depth;
  if (x_.shm() && !shmBroken_ && readShm(pixmap, x, y, w, h, out)) return true;

  XcbReply<xcb_get_image_reply_t> r{xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x, y, w, h, ~0u), nullptr)};
  if (!r) return false;
  size_t bytes = static_cast<size_t>(w) * h * 4;
  if (static_cast<size_t>(xcb_get_image_data_length(r.get())) < bytes)
    throw PlatformError("unexpected pixel format");
  out.width = w;
  out.height = h;
  out.data.resize(static_cast<size_t>(w) * h);
  std::memcpy(out.data.data(), xcb_get_image_data(r.get()), bytes);
  return true;
}

bool WindowCapture::readShm(xcb_drawable_t pixmap, int x, int y, int w, int h, Pixels& out) {
  size_t bytes = static_cast<size_t>(w) * h * 4;
  if (!ensureShm(bytes)) return false;
  xcb_connection_t* c = x_.get();
  xcb_generic_error_t* raw = nullptr;
  XcbReply<xcb_shm_get_image_reply_t> r{xcb_shm_get_image_reply(
      c, xcb_shm_get_image(c, pixmap, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
      &raw)};
  XcbReply<xcb_generic_error_t> error{raw};
  if (!r || error || r->size < bytes) return false;
  out.width = w;
  out.height = h;
  out.data.resize(static_cast<size_t>(w) * h);
  std::memcpy(out.data.data(), shmAddr_, bytes);
  return true;
}

bool WindowCapture::ensureShm(size_t bytes) {
  if (shmAddr_ && shmSize_ >= bytes) return true;
  releaseShm();
  size_t size = std::max<size_t>(bytes, 1920u * 1080u * 4u);
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) {
    shmBroken_ = true;
    return false;
  }
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    shmBroken_ = true;
    return false;
  }
  xcb_connection_t* c = x_.get();
  xcb_shm_seg_t seg = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error{xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0))};
  // Marked for removal at once: the kernel frees it when both sides detach,
  // even if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(addr);
    shmBroken_ = true;  // a server on another machine cannot share memory with us
    return false;
  }
  shmSeg_ = seg;
  shmAddr_ = addr;
  shmSize_ = size;
  return true;
}

void WindowCapture::releaseShm() {
  if (!shmAddr_) return;
  if (x_.get() && !xcb_connection_has_error(x_.get())) {
    xcb_shm_detach(x_.get(), shmSeg_);
    xcb_flush(x_.get());
  }
  shmdt(shmAddr_);
  shmAddr_ = nullptr;
  shmSize_ = 0;
}
