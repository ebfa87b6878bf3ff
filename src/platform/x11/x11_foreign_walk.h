#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rect.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"

// The foreign-descendant walk of each captured top-level, kept between
// captures: a walk costs a few round trips per level of the tree, in every
// capture of an unchanged screen too. A kept walk is answered again only
// while nothing it rested on can have changed. Every window it walked
// through as the application's own is watched (structure and substructure):
// a child that comes, goes, moves, is mapped, unmapped or reparented, or a
// change of such a window itself, drops the kept walk of its top-level. So
// does a change of the window manager's check where the walk read it, and a
// client named for another process now (asked again at each use, one round
// trip for all of them). Any error drops every kept walk: a window may have
// gone before it was watched.
//
// Walks and their reuse run with the server held, after every event up to
// then was taken in: nothing can change between a walk and the watch that
// would tell of the change.
class ForeignWalks {
 public:
  explicit ForeignWalks(X11Connection& x);
  ~ForeignWalks();
  ForeignWalks(const ForeignWalks&) = delete;
  ForeignWalks& operator=(const ForeignWalks&) = delete;

  // What foreignDescendants(x, top, pid) answers now; `own` gets the windows
  // it walks through as the application's own, the top-level first.
  std::optional<std::vector<Rect>> walk(const TopLevel& top, int32_t pid,
                                        std::vector<xcb_window_t>& own);
  // How many walks were made afresh so far.
  uint64_t walks() const { return walks_; }

 private:
  struct Kept {
    TopLevel top;
    int32_t pid = 0;
    WalkTrail trail;
    std::vector<Rect> foreign;
  };

  void see(const xcb_generic_event_t& event);
  // Drops the kept walk resting on `window`, if any.
  void dropOn(xcb_window_t window);
  void drop(xcb_window_t frame);
  void dropWhere(const std::function<bool(const Kept&)>& rested);
  void keep(Kept kept);
  // Whether every client the walk judged is still named for the same process.
  bool sameOwners(const WalkTrail& trail);

  X11Connection& x_;
  size_t listening_;
  std::unordered_map<xcb_window_t, Kept> kept_;  // by top-level
  std::unordered_map<xcb_window_t, xcb_window_t>
      on_;                                    // a window a kept walk rests on: its top-level
  std::unordered_set<xcb_window_t> watched_;  // windows whose events we asked for
  uint64_t walks_ = 0;
};
