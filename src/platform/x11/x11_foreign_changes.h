#pragma once

#include <xcb/damage.h>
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
// wherever a foreign window is now: both where it was (the last rectangle
// heard of it; a move tells only the new one) and where it is. What it left
// stays painted out until the top-level was drawn over there (Damage),
// however long that takes. Heard from the structure events of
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
  // is captured: the toolkit needs that long to repaint. What it left stays
  // until the top-level was drawn over there. `foreignInside`: the capture
  // found another client's window in it, which may go at any moment; its
  // drawing is followed from now on, so that a repaint right after is seen.
  std::vector<Rect> takeAreas(const TopLevel& top, bool foreignInside);
  // Whether a foreign window came, went or moved over the root pixel inside
  // the top-level `frame` at or after `since`: it may have held the pixel
  // at any moment in between. Changes are placed as for a capture; one that
  // cannot be placed, or too many to keep, count as over the pixel. Asked
  // after every event up to then was taken in; keeps what it looked at.
  bool touched(xcb_window_t frame, int16_t px, int16_t py,
               std::chrono::steady_clock::time_point since);
  // Whether another client's top-level came, went, moved or changed its
  // stacking over the root pixel at or after `since` (root's children, as
  // root's substructure events tell): `frame` itself and the windows of the
  // clients watched as the application's own in it do not count. For a
  // press the window manager held and handed on after our step: it went to
  // whatever held the pixel then. Asked after every event up to then was
  // taken in.
  bool coveredOnRoot(xcb_window_t frame, int16_t px, int16_t py,
                     std::chrono::steady_clock::time_point since);

 private:
  // Past this many changes in one top-level, all of it counts as changed.
  static constexpr size_t kMaxChanges = 64;
  // Changes kept from windows no capture walked yet.
  static constexpr size_t kMaxUnclaimed = 256;
  // Changes of root's children kept, the newest; one dropped for room
  // counts as over every pixel.
  static constexpr size_t kMaxOnRoot = 256;
  // Past this many pieces left to paint out, one box around them stands in.
  static constexpr size_t kMaxStale = 128;
  // Drawings kept for changes not yet placed; later ones are not kept,
  // which leaves the area painted out until the next drawing there.
  static constexpr size_t kMaxDrawn = 512;

  struct Change {
    xcb_window_t parent;
    xcb_window_t window;
    std::optional<Rect> where;  // in the parent's coordinates, as the event told
    std::chrono::steady_clock::time_point at;
    std::optional<Rect> was = std::nullopt;  // the last rectangle heard of it before, likewise
    size_t drawnFrom = 0;                    // its top-level's drawings after it, from here
    bool placed = false;                     // what it left is in `stale`
  };
  // A child's last rectangle in its parent.
  struct Place {
    xcb_window_t parent;
    Rect where;
  };
  struct Watched {
    std::set<uint32_t> ownClients;  // the clients whose windows are the application's own here
    std::vector<Change> changes;
    bool overflow = false;
    std::chrono::steady_clock::time_point last;  // of the newest change, kept or not
    std::vector<Rect> stale;  // left by foreign windows, not drawn over since; the frame's coordinates
    std::vector<Rect> drawn;  // the top-level's drawings since the oldest change not placed
    xcb_damage_damage_t damage = 0;  // reports each drawing
  };

  void see(const xcb_generic_event_t& event);
  void note(xcb_window_t parent, xcb_window_t window, std::optional<Rect> where,
            std::optional<Rect> was);
  void noteOnRoot(xcb_window_t window, std::optional<Rect> where);
  // Where `window` was last heard to be in `parent`, now `where` (none: it
  // left or went).
  std::optional<Rect> lastPlace(xcb_window_t parent, xcb_window_t window) const;
  std::optional<Rect> moved(xcb_window_t parent, xcb_window_t window, std::optional<Rect> where);
  // The last rectangles of the foreign children of newly watched windows.
  void placeChildren(const std::vector<xcb_window_t>& windows, const Watched& w);
  // A drawing in the top-level `frame` that `damage` reported, in its coordinates.
  void drawnOver(xcb_window_t frame, xcb_damage_damage_t damage, const Rect& area);
  // Follows the top-level's drawing while anything in it may need it.
  void followDrawing(xcb_window_t frame, Watched& w, bool needed);
  bool damageReady();
  void add(Watched& w, Change change);
  void addAreas(const Change& change, const Rect& whole, std::vector<Rect>& out);

  X11Connection& x_;
  std::unordered_map<xcb_window_t, xcb_window_t> frameOf_;  // a watched window's top-level
  std::unordered_map<xcb_window_t, Watched> frames_;
  std::deque<Change> unclaimed_;
  std::deque<Change> onRoot_;
  std::chrono::steady_clock::time_point rootDropped_;  // the newest change dropped for room
  std::unordered_map<xcb_window_t, Place> places_;
  bool damageTried_ = false;
  uint8_t damageEvent_ = 0;  // 0: no extension
  size_t listening_;
};
