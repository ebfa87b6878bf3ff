#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/rect.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"

// Where another client's window came, went or moved inside a captured
// window since that window's last capture. A window's contents keep what
// was drawn into them: a foreign child that was there a moment ago may
// still show in its parent's pixels (a toolkit window without a background
// keeps them until it repaints), so its area is painted out as well as
// wherever a foreign window is now. Heard from the structure events of
// every window of the application that a capture walked through, and,
// before its first capture, of the windows the window cache watches (the
// frames and the applications' own windows): the last of those changes
// are kept for whichever application is captured first.
class ForeignChanges {
 public:
  // How long a change is kept: the time a toolkit needs to repaint what it
  // left behind.
  static constexpr std::chrono::milliseconds kKept{1000};

  explicit ForeignChanges(X11Connection& x);
  ~ForeignChanges();
  ForeignChanges(const ForeignChanges&) = delete;
  ForeignChanges& operator=(const ForeignChanges&) = delete;

  // Watches the application's windows inside the top-level `frame` (its
  // own, as a capture walked them, the top-level first) from now on.
  void watch(xcb_window_t frame, const std::vector<xcb_window_t>& own);
  // The root areas changed inside the top-level since its last capture,
  // clipped to nothing: the caller cuts them to what it draws. Asked while
  // the server is held, after every event up to then was taken in. A
  // change stays for a moment after it happened, however often the window
  // is captured: the toolkit needs that long to repaint.
  std::vector<Rect> takeAreas(const TopLevel& top);
  // Whether a foreign window came, went or moved over the root pixel inside
  // the top-level `frame` at or after `since`: it may have held the pixel
  // at any moment in between. Changes are placed as for a capture; one that
  // cannot be placed, or too many to keep, count as over the pixel. Asked
  // after every event up to then was taken in; keeps what it looked at.
  bool touched(xcb_window_t frame, int16_t px, int16_t py,
               std::chrono::steady_clock::time_point since);

 private:
  // Past this many changes in one top-level, all of it counts as changed.
  static constexpr size_t kMaxChanges = 64;
  // Changes kept from windows no capture walked yet.
  static constexpr size_t kMaxUnclaimed = 256;

  struct Change {
    xcb_window_t parent;
    xcb_window_t window;
    std::optional<Rect> where;  // in the parent's coordinates, as the event told
    std::chrono::steady_clock::time_point at;
  };
  struct Watched {
    std::set<uint32_t> ownClients;  // the clients whose windows are the application's own here
    std::vector<Change> changes;
    bool overflow = false;
    std::chrono::steady_clock::time_point last;  // of the newest change, kept or not
  };

  void see(const xcb_generic_event_t& event);
  void note(xcb_window_t parent, xcb_window_t window, std::optional<Rect> where);
  void add(Watched& w, const Change& change);
  void addAreas(const Change& change, const Rect& whole, std::vector<Rect>& out);

  X11Connection& x_;
  std::unordered_map<xcb_window_t, xcb_window_t> frameOf_;  // a watched window's top-level
  std::unordered_map<xcb_window_t, Watched> frames_;
  std::deque<Change> unclaimed_;
  size_t listening_;
};
