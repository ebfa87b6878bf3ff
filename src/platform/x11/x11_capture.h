#pragma once

#include <xcb/shm.h>

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/image/kept_buffer.h"

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_damage.h"
#include "platform/x11/x11_foreign_changes.h"
#include "platform/x11/x11_foreign_walk.h"
#include "platform/x11/x11_windows.h"

// Draws windows from their own off-screen contents (Composite), so a window
// counts only for itself: nothing that overlaps it leaks into the picture.
class WindowCapture {
 public:
  // `changes` is shared with the pointer input, which asks it too.
  WindowCapture(X11Connection& x, ForeignChanges& changes)
      : x_(x), changes_(changes), walks_(x), damage_(x) {}
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // The given top-levels of process `pid` (bottom to top) on opaque black,
  // cut to `display` and scaled to width x height, as 0x..RRGGBB words.
  // Windows of other processes embedded in them stay black too, and so
  // does wherever one came, went or moved since the last capture. The
  // trees and the pixels are read with the server held: nothing can map
  // between the two. Throws PlatformError.
  // Each picture gets a number of its own; when nothing in it can have
  // changed since the one numbered `heldFrame` (the same windows at the
  // same places, nothing drawn in them, the same paint-out, no foreign
  // change within the time a toolkit takes to repaint), the answer is
  // that number again and no pixels.
  Image capture(const std::vector<TopLevel>& windows, int32_t pid, const Rect& display,
                int64_t width, int64_t height, uint64_t heldFrame = 0);

  // Gets the first capture's one-time costs out of its way, mostly in the
  // background: the redirection, the shared segment (its pages filled on
  // the server's side and on ours), the kept canvas, the image threads and
  // the buffers of a screenshot's size. Takes a few requests' time on the
  // calling thread; a capture that starts meanwhile waits for what it needs.
  void warmUp();

 private:
  // One top-level as read: its pixels inside the display (in the shared
  // segment, or copied out when they could not be read into it), where
  // they go, and the areas in them to paint out.
  struct Read {
    const uint32_t* words = nullptr;  // rows of `width` words, no padding
    std::vector<uint32_t> copied;     // holds `words` when not in the segment
    int width = 0;
    int height = 0;
    int depth = 0;
    Rect drawn;  // root coordinates
    std::vector<Rect> blackOut;
  };
  // Where a top-level's part inside the display is, in its own coordinates
  // and in root's, and where in the shared segment its pixels go.
  struct Part {
    const TopLevel* top = nullptr;
    int x = 0, y = 0, w = 0, h = 0;  // in the window
    int left = 0, top_ = 0;          // in root
    size_t offset = 0;               // in the segment, bytes
  };

  // What a picture showed of one top-level: with the same windows in the
  // same places, equal lists of these and nothing drawn means the same
  // pixels.
  struct Seen {
    xcb_window_t frame = 0;
    int left = 0, top = 0, w = 0, h = 0;  // in root
    std::vector<Rect> blackOut;
    bool operator==(const Seen&) const = default;
  };
  // What a picture was taken of.
  struct Subject {
    std::vector<TopLevel> windows;
    int32_t pid = 0;
    Rect display;
    int64_t width = 0, height = 0;
    bool operator==(const Subject&) const = default;
  };
  struct LastFrame {
    uint64_t number = 0;
    Subject subject;
    std::vector<Seen> seen;
  };

  // Reads what `capture` draws; with the server held, so keep it short.
  // Empty, without reading any pixels, when `previous` is given and what
  // would be drawn equals it with nothing drawn in its windows since.
  // `seen` gets what this capture shows.
  std::optional<std::vector<Read>> readAll(const std::vector<TopLevel>& windows, int32_t pid,
                                           const Rect& display, const std::vector<Seen>* previous,
                                           std::vector<Seen>& seen);
  std::vector<Part> partsInside(const std::vector<TopLevel>& windows, const Rect& display) const;
  // Draws the reads bottom to top on the canvas, whose origin is the root
  // point (dx, dy), black wherever no opaque window lands.
  void compose(pixman_image_t* canvas, const std::vector<Read>& reads, int dx, int dy) const;

  void redirectOnce();
  // The part `area` (in the window's own coordinates) of a window's
  // contents, copied out: the way taken when the segment could not be.
  bool windowPixels(xcb_window_t window, int x, int y, int w, int h, Read& out);
  bool readPixmap(xcb_drawable_t pixmap, int x, int y, int w, int h, Read& out);
  bool ensureShm(size_t bytes);
  void releaseShm();
  // Gives the segment's pages back (on both sides) unless a capture reads
  // it now; it is filled again by the next capture.
  void giveBackShm();

  // Runs a whole capture's image work once on a canvas of the display's
  // size: every page and thread a capture uses is in place afterwards.
  void warmPixels(int dw, int dh);
  // The warm-up's image, whose pages the first capture draws into. Freed
  // to the heap instead, they did not end up under the first capture's
  // image, which then touched over 800 fresh pages (some 10 ms). Empty
  // once taken, and given back with the kept buffers of an idle helper.
  std::vector<uint8_t> takeSpare();

  X11Connection& x_;
  ForeignChanges& changes_;
  ForeignWalks walks_;
  bool redirected_ = false;
  bool shmBroken_ = false;
  // Held while the segment is read or drawn from, so that an idle give-back
  // never takes its pages from under a capture.
  std::mutex shmUse_;
  xcb_shm_seg_t shmSeg_ = 0;
  void* shmAddr_ = nullptr;
  size_t shmSize_ = 0;
  // The whole display composited, kept for the next capture.
  KeptBuffer canvas_;
  DamageWatch damage_;
  std::optional<LastFrame> last_;
  uint64_t frames_ = 0;
  std::mutex spareUse_;  // the warm-up's thread hands the spare over
  std::vector<uint8_t> spare_;
  std::thread warming_;  // last: joined before anything it uses goes
  IdleGiveBack idleShm_{[this] { giveBackShm(); }};
  // Taken and dropped: the pages go back when the vector does.
  IdleGiveBack idleSpare_{[this] { (void)takeSpare(); }};
};
