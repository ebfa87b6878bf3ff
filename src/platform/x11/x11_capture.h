#pragma once

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_foreign_changes.h"
#include "platform/x11/x11_windows.h"

// Draws windows from their own off-screen contents (Composite), so a window
// counts only for itself: nothing that overlaps it leaks into the picture.
class WindowCapture {
 public:
  // `changes` is shared with the pointer input, which asks it too.
  WindowCapture(X11Connection& x, ForeignChanges& changes) : x_(x), changes_(changes) {}
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // The given top-levels of process `pid` (bottom to top) on opaque black,
  // cut to `display` and scaled to width x height. Windows of other
  // processes embedded in them stay black too, and so does wherever one
  // came, went or moved since the last capture. The trees and the pixels
  // are read with the server held: nothing can map between the two.
  // Throws PlatformError.
  Image capture(const std::vector<TopLevel>& windows, int32_t pid, const Rect& display,
                int64_t width, int64_t height);

 private:
  struct Pixels {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<uint32_t> data;  // 32 bits per pixel, rows without padding
  };
  // One top-level as read: its pixels inside the display, where they go,
  // and the areas in them to paint out.
  struct Read {
    Pixels pixels;
    Rect drawn;  // root coordinates
    std::vector<Rect> blackOut;
  };

  // Reads what `capture` draws; with the server held, so keep it short.
  std::vector<Read> readAll(const std::vector<TopLevel>& windows, int32_t pid, const Rect& display);

  void redirectOnce();
  // The part `area` (in the window's own coordinates) of a window's contents.
  bool windowPixels(xcb_window_t window, int x, int y, int w, int h, Pixels& out);
  bool readPixmap(xcb_drawable_t pixmap, int x, int y, int w, int h, Pixels& out);
  bool readShm(xcb_drawable_t pixmap, int x, int y, int w, int h, Pixels& out);
  bool ensureShm(size_t bytes);
  void releaseShm();

  X11Connection& x_;
  ForeignChanges& changes_;
  bool redirected_ = false;
  bool shmBroken_ = false;
  xcb_shm_seg_t shmSeg_ = 0;
  void* shmAddr_ = nullptr;
  size_t shmSize_ = 0;
};
