#pragma once

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "platform/rect.h"
#include "platform/x11/x11_connection.h"

// Whether the windows that appeared since a mark have drawn their contents
// once. A Damage on root reports every drawing on the screen, in one stream
// with the maps of root's children (its SubstructureNotify): a drawing over
// a window's client area that comes after the top-level holding it was
// mapped is the window's own (toolkits map with no background, so the
// server paints nothing there itself). The window manager's frame lies
// around the client area, so its title bar does not count.
class FirstDrawWatch {
 public:
  explicit FirstDrawWatch(X11Connection& x) : x_(x) {}
  ~FirstDrawWatch() { end(); }
  FirstDrawWatch(const FirstDrawWatch&) = delete;
  FirstDrawWatch& operator=(const FirstDrawWatch&) = delete;

  // Starts afresh: the client windows in `present` are old, every other
  // one new; watches from here on. False when the server cannot tell.
  bool mark(std::set<xcb_window_t> present);
  // Stops watching and forgets.
  void end();
  bool marked() const { return damage_ != 0; }
  bool isNew(xcb_window_t client) const { return marked() && !present_.contains(client); }
  // Whether something was drawn over `area` (root coordinates) after
  // `top` was mapped; empty when its map was not seen since the mark, or
  // too much happened to keep: it cannot be told.
  std::optional<bool> drawnSinceMapped(xcb_window_t top, const Rect& area) const;

 private:
  // One event of the stream: a map of a child of root, or a drawing.
  struct Entry {
    xcb_window_t mapped = 0;  // 0 for a drawing
    xcb_rectangle_t area{};
  };
  // Beyond this many, the stream is no longer kept (a video playing
  // meanwhile, say).
  static constexpr size_t kMaxEntries = 1 << 16;

  void see(const xcb_generic_event_t& event);

  X11Connection& x_;
  xcb_damage_damage_t damage_ = 0;
  bool extensionAsked_ = false;
  uint8_t firstEvent_ = 0;  // 0: no Damage extension
  size_t listening_ = 0;
  std::set<xcb_window_t> present_;
  std::vector<Entry> stream_;
  bool overflowed_ = false;
};

// A window's own area (inside its border) in root coordinates; empty when
// it is gone.
std::optional<Rect> clientArea(X11Connection& x, xcb_window_t window);
