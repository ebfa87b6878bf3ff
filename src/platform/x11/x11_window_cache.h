#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"

// The top-level windows and what their clients say, kept between questions.
// Every check in front of an event asks for them, and a scan costs
// milliseconds once thousands of windows are mapped; so the last scan is
// answered again for as long as the server has reported no change to any
// window it read. Its answer is always what a scan at that moment would
// give: every window the scan read is watched (structure and properties)
// before its answer is kept, a round trip brings in every event up to the
// question, and any doubt (an event we cannot place, an error, a window
// read before it was watched, the age limit) means scanning again.
// What the connection asks to hear of every window it watches. One set for
// every watcher: a connection has one event mask per window, and the last
// one set replaces the others. Its own structure too: a window we read
// that is moved to a parent we do not watch still tells us when it goes.
// Focus changes as well: typing reads the focus afresh after any of them.
constexpr uint32_t kWatchedWindowEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;

class WindowCache {
 public:
  explicit WindowCache(X11Connection& x);
  ~WindowCache();
  WindowCache(const WindowCache&) = delete;
  WindowCache& operator=(const WindowCache&) = delete;

  struct Windows {
    std::vector<TopLevel> tops;       // every child of root, mapped or not, bottom to top
    std::vector<ClientInfo> clients;  // in the same order
  };
  // Null when the server does not answer.
  std::shared_ptr<const Windows> windows();
  // How many times the server was asked afresh so far.
  uint64_t scans() const { return scans_; }

 private:
  // What no event announces (an override-redirect flag set in place, the
  // owner of a window whose client left it behind) is read afresh at
  // least this often.
  static constexpr std::chrono::seconds kMaxAge{5};

  void see(const xcb_generic_event_t& event);
  bool changes(xcb_atom_t property) const;
  std::shared_ptr<const Windows> scan(std::vector<xcb_window_t>& read);
  // Asks the server for the events that tell of a change to each window.
  void watch(const std::vector<xcb_window_t>& windows);

  X11Connection& x_;  // hears root's structure and property events itself
  size_t listening_;
  std::unordered_set<xcb_window_t> watched_;
  uint64_t seen_ = 0;  // events so far that may change a scan's answer
  uint64_t scans_ = 0;

  struct Kept {
    std::shared_ptr<const Windows> windows;
    uint64_t seen;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Kept> kept_;
};
