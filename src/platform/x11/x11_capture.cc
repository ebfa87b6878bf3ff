#include "platform/x11/x11_capture.h"

#include <pixman.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/composite.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/image/png.h"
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

// A canvas of dw x dh pixels drawn in `memory`.
PixmanImage canvasOver(uint8_t* memory, int dw, int dh) {
  PixmanImage canvas{pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh,
                                              reinterpret_cast<uint32_t*>(memory), dw * 4)};
  if (!canvas) throw PlatformError("out of memory for the canvas");
  return canvas;
}

}  // namespace

WindowCapture::~WindowCapture() {
  if (warming_.joinable()) warming_.join();
  releaseShm();
}

void WindowCapture::warmUp() {
  if (warming_.joinable() || !x_.get()) return;
  redirectOnce();
  const xcb_screen_t& screen = x_.screen();
  const int dw = screen.width_in_pixels, dh = screen.height_in_pixels;
  const size_t bytes = static_cast<size_t>(dw) * dh * 4;
  if (dw < 1 || dh < 1) return;
  if (x_.shm() && !shmBroken_ && ensureShm(bytes)) {
    // The server fills its side of the segment's pages as it writes a
    // whole screen into it; nobody waits for the answer.
    xcb_connection_t* c = x_.get();
    xcb_shm_get_image_cookie_t fill =
        xcb_shm_get_image(c, x_.root(), 0, 0, static_cast<uint16_t>(dw), static_cast<uint16_t>(dh),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0);
    xcb_discard_reply(c, fill.sequence);
    xcb_flush(c);
  }
  warming_ = std::thread([this, dw, dh] { warmPixels(dw, dh); });
}

void WindowCapture::warmPixels(int dw, int dh) {
  try {
    std::lock_guard segment(shmUse_);
    // Our side of the segment: a read of each page maps it.
    if (shmAddr_) {
      const volatile uint8_t* pages = static_cast<const uint8_t*>(shmAddr_);
      for (size_t at = 0; at < shmSize_; at += 4096) (void)pages[at];
    }
    const size_t bytes = static_cast<size_t>(dw) * dh * 4;
    canvas_.prepare(bytes);
    KeptBuffer::Use kept = canvas_.use(bytes);
    if (!kept.data()) return;
    // At the size a screenshot of this display has (the longer side at
    // most 1440): the output and the encoder's buffers come from the
    // heap, which keeps them for the next one.
    const double factor = std::min(1.0, 1440.0 / std::max(dw, dh));
    const int width = std::max(1, static_cast<int>(std::lround(dw * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(dh * factor)));
    PixmanImage canvas = canvasOver(kept.data(), dw, dh);
    Image image = canvasImage(canvas.get(), width, height);
    (void)encodePngImage(image);
    std::lock_guard spare(spareUse_);
    spare_ = std::move(image.rgba);
  } catch (...) {
    // Only a head start: the capture itself reports what fails.
  }
}

std::vector<uint8_t> WindowCapture::takeSpare() {
  std::lock_guard spare(spareUse_);
  return std::exchange(spare_, {});
}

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
                             int64_t width, int64_t height, uint64_t heldFrame) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    throw PlatformError("capture size out of range");
  int dx = static_cast<int>(std::lround(display.minX()));
  int dy = static_cast<int>(std::lround(display.minY()));
  int dw = static_cast<int>(std::lround(display.w()));
  int dh = static_cast<int>(std::lround(display.h()));
  if (dw < 1 || dh < 1 || dw > 32768 || dh > 32768)
    throw PlatformError("display size out of range");
  redirectOnce();

  std::lock_guard segment(shmUse_);
  const Rect screen{double(dx), double(dy), double(dw), double(dh)};
  Subject subject{windows, pid, screen, width, height};
  // Whatever happens from here on, the last picture is only reused when
  // this capture says so again.
  std::optional<LastFrame> last = std::exchange(last_, std::nullopt);
  const bool mayReuse =
      last && heldFrame != 0 && heldFrame == last->number && last->subject == subject;
  std::vector<Seen> seen;
  const std::optional<std::vector<Read>> read =
      readAll(windows, pid, screen, mayReuse ? &last->seen : nullptr, seen);
  if (!read) {
    Image same;
    same.width = width;
    same.height = height;
    same.layout = PixelLayout::xrgbWords;
    same.frame = last->number;
    last_ = std::move(last);
    return same;
  }
  const std::vector<Read>& reads = *read;
  KeptBuffer::Use kept = canvas_.use(static_cast<size_t>(dw) * dh * 4);
  if (!kept.data()) throw PlatformError("out of memory for the canvas");
  PixmanImage canvas = canvasOver(kept.data(), dw, dh);
  compose(canvas.get(), reads, dx, dy);
  Image image = canvasImage(canvas.get(), width, height, takeSpare());
  image.frame = ++frames_;
  last_ = LastFrame{image.frame, std::move(subject), std::move(seen)};
  return image;
}

void WindowCapture::compose(pixman_image_t* canvas, const std::vector<Read>& reads, int dx,
                            int dy) const {
  // The canvas is kept from the last capture: black goes only where no
  // opaque window is drawn over it now (a translucent one is drawn onto
  // black like the rest of the screen).
  pixman_region32_t black;
  pixman_region32_init_rect(&black, 0, 0, static_cast<unsigned>(pixman_image_get_width(canvas)),
                            static_cast<unsigned>(pixman_image_get_height(canvas)));
  for (const Read& read : reads) {
    if (read.depth == 32) continue;
    pixman_region32_t covered;
    pixman_region32_init_rect(&covered, static_cast<int>(read.drawn.minX()) - dx,
                              static_cast<int>(read.drawn.minY()) - dy,
                              static_cast<unsigned>(read.width),
                              static_cast<unsigned>(read.height));
    pixman_region32_subtract(&black, &black, &covered);
    pixman_region32_fini(&covered);
  }
  int count = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&black, &count);
  static const pixman_color_t kBlack{0, 0, 0, 0xffff};
  if (count > 0) pixman_image_fill_boxes(PIXMAN_OP_SRC, canvas, &kBlack, count, boxes);
  pixman_region32_fini(&black);

  for (const Read& read : reads) {
    pixman_format_code_t format = read.depth == 32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
    PixmanImage source{pixman_image_create_bits(format, read.width, read.height,
                                                const_cast<uint32_t*>(read.words), read.width * 4)};
    if (!source) throw PlatformError("out of memory for a window image");
    const int left = static_cast<int>(read.drawn.minX()), top = static_cast<int>(read.drawn.minY());
    pixman_image_composite32(read.depth == 32 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, source.get(),
                             nullptr, canvas, 0, 0, 0, 0, left - dx, top - dy, read.width,
                             read.height);
    blackOut(canvas, read.blackOut, read.drawn, dx, dy);
  }
}

std::vector<WindowCapture::Part> WindowCapture::partsInside(const std::vector<TopLevel>& windows,
                                                            const Rect& display) const {
  const int dx = static_cast<int>(display.minX()), dy = static_cast<int>(display.minY());
  const int dw = static_cast<int>(display.w()), dh = static_cast<int>(display.h());
  std::vector<Part> parts;
  size_t offset = 0;
  for (const TopLevel& top : windows) {
    if (!top.bounds) continue;
    const Rect& b = *top.bounds;
    int wx = static_cast<int>(b.minX()), wy = static_cast<int>(b.minY());
    int left = std::max(wx, dx), top_ = std::max(wy, dy);
    int right = std::min(wx + static_cast<int>(b.w()), dx + dw);
    int bottom = std::min(wy + static_cast<int>(b.h()), dy + dh);
    if (right <= left || bottom <= top_) continue;
    Part part{&top, left - wx, top_ - wy, right - left, bottom - top_, left, top_, offset};
    offset += static_cast<size_t>(part.w) * part.h * 4;
    parts.push_back(part);
  }
  return parts;
}

// Every window's pixels are asked for at once, each into its own place in
// the shared segment, at the size the inventory gave: one round trip for
// all of them, and nothing copied. A window that changed size since (the
// server refuses the read) is read the slow way, by its present geometry.
std::optional<std::vector<WindowCapture::Read>> WindowCapture::readAll(
    const std::vector<TopLevel>& windows, int32_t pid, const Rect& display,
    const std::vector<Seen>* previous, std::vector<Seen>& seen) {
  const std::vector<Part> parts = partsInside(windows, display);
  size_t total = 0;
  for (const Part& p : parts) total = p.offset + static_cast<size_t>(p.w) * p.h * 4;
  const bool shared =
      x_.shm() && !shmBroken_ && total > 0 &&
      ensureShm(std::max(total, static_cast<size_t>(display.w() * display.h() * 4)));

  xcb_connection_t* c = x_.get();
  struct Pending {
    const Part* part;
    Read read;
    xcb_shm_get_image_cookie_t cookie{};
  };
  std::vector<Pending> pending;
  ServerGrab hold(x_);
  // Every change up to now is heard before the trees are read: structure
  // events and drawing alike.
  x_.sync();
  x_.drain();
  for (const Part& part : parts) {
    const TopLevel& top = *part.top;
    // Another application's window inside this one shows only in its own
    // screenshot; a tree that cannot be read is not drawn at all.
    std::vector<xcb_window_t> own;
    std::optional<std::vector<Rect>> foreign = walks_.walk(top, pid, own);
    if (!foreign) continue;
    changes_.watch(top.frame, own);
    Pending p{&part, {}, {}};
    const bool foreignInside = !foreign->empty();
    p.read.blackOut = std::move(*foreign);
    for (const Rect& r : changes_.takeAreas(top, foreignInside)) p.read.blackOut.push_back(r);
    seen.push_back({top.frame, part.left, part.top_, part.w, part.h, p.read.blackOut});
    pending.push_back(std::move(p));
  }
  std::vector<xcb_window_t> frames;
  for (const Seen& s : seen) frames.push_back(s.frame);
  // Nothing drawn, nothing placed or painted out otherwise: the last
  // picture's pixels are these. A foreign window that came or went within
  // the last moment leaves a paint-out, which its toolkit may still be
  // repainting: that is never reused.
  const bool paintedOut =
      std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return !s.blackOut.empty(); });
  if (previous && *previous == seen && !paintedOut && damage_.untouched(frames))
    return std::nullopt;

  // What is drawn from here on counts against this picture.
  damage_.restart(frames);
  if (shared)
    for (Pending& p : pending) {
      const Part& part = *p.part;
      xcb_pixmap_t pixmap = xcb_generate_id(c);
      xcb_composite_name_window_pixmap(c, part.top->frame, pixmap);
      p.cookie =
          xcb_shm_get_image(c, pixmap, static_cast<int16_t>(part.x), static_cast<int16_t>(part.y),
                            static_cast<uint16_t>(part.w), static_cast<uint16_t>(part.h), ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, static_cast<uint32_t>(part.offset));
      xcb_free_pixmap(c, pixmap);
    }
  std::vector<Read> reads;
  for (Pending& p : pending) {
    const Part& part = *p.part;
    Read& read = p.read;
    bool done = false;
    if (shared) {
      xcb_generic_error_t* raw = nullptr;
      XcbReply<xcb_shm_get_image_reply_t> r{xcb_shm_get_image_reply(c, p.cookie, &raw)};
      XcbReply<xcb_generic_error_t> error{raw};
      const size_t bytes = static_cast<size_t>(part.w) * part.h * 4;
      if (r && !error && r->size >= bytes) {
        if (r->depth != 24 && r->depth != 32) throw PlatformError("unsupported window depth");
        read.words =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(shmAddr_) + part.offset);
        read.width = part.w;
        read.height = part.h;
        read.depth = r->depth;
        done = true;
      }
    }
    // A window that vanished since the listing simply is not drawn.
    if (!done && !windowPixels(part.top->frame, part.x, part.y, part.w, part.h, read)) continue;
    read.drawn =
        Rect{double(part.left), double(part.top_), double(read.width), double(read.height)};
    reads.push_back(std::move(read));
  }
  // The server has answered the reads, so the events from before them are
  // in: whatever they said was drawn is in these pixels.
  x_.drain();
  damage_.clean(frames);
  return reads;
}

bool WindowCapture::windowPixels(xcb_window_t window, int x, int y, int w, int h, Read& out) {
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

bool WindowCapture::readPixmap(xcb_drawable_t pixmap, int x, int y, int w, int h, Read& out) {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_get_geometry_reply_t> g{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr)};
  if (!g) return false;
  // The window may have shrunk since it was listed.
  w = std::min(w, static_cast<int>(g->width) - x);
  h = std::min(h, static_cast<int>(g->height) - y);
  if (w <= 0 || h <= 0) return false;
  if (g->depth != 24 && g->depth != 32) throw PlatformError("unsupported window depth");
  XcbReply<xcb_get_image_reply_t> r{xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x, y, w, h, ~0u), nullptr)};
  if (!r) return false;
  size_t bytes = static_cast<size_t>(w) * h * 4;
  if (static_cast<size_t>(xcb_get_image_data_length(r.get())) < bytes)
    throw PlatformError("unexpected pixel format");
  out.depth = g->depth;
  out.width = w;
  out.height = h;
  out.copied.resize(static_cast<size_t>(w) * h);
  std::memcpy(out.copied.data(), xcb_get_image_data(r.get()), bytes);
  out.words = out.copied.data();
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

void WindowCapture::giveBackShm() {
  std::unique_lock lock(shmUse_, std::try_to_lock);
  if (!lock || !shmAddr_) return;
  // The segment is shared memory: removing its pages frees them for the
  // server too, and either side's next touch brings zeroed ones.
  ::madvise(shmAddr_, shmSize_, MADV_REMOVE);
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
