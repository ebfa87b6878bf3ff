#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The one connection to the display named by DISPLAY, opened on first use.
// When the server goes away the connection stays broken (every request on
// it does nothing) until its owner calls reopen(), which tries the same
// display again. Extension presence and atoms are read at connect time so
// that permission queries never round-trip to the server. From the start
// it hears root's structure and property events (window list changes, and
// the answers clients send to root).
class X11Connection {
 public:
  X11Connection() = default;
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Connects on first use; false when there is no usable display.
  bool ready();
  // Whether it is time to try the display again: it is named, there is no
  // working connection, and the last try is kRetry past. Never without a
  // first try, and never for a helper started with no display named.
  bool retryDue() const;
  // Drops the broken connection and connects to the display again. Whoever
  // holds server resources of the old connection lets go of them first.
  void reopen();

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  const xcb_screen_t& screen() const { return *screen_; }

  bool composite() const { return composite_; }
  bool xtest() const { return xtest_; }
  bool randr() const { return randr_; }
  bool res() const { return res_; }
  bool shm() const { return shm_; }
  // XInput 2, where bindings of their own kind live (asked after at every key).
  bool xi2() const { return xi2_; }

  // Takes every queued event and error of an unchecked request off the
  // queue, showing each to the listeners first, so none piles up and none
  // goes unseen by whoever keeps state that events invalidate.
  void drain();
  using Listener = std::function<void(const xcb_generic_event_t&)>;
  // Adds a listener; the number given back takes it off again.
  size_t listen(Listener listener) {
    listeners_.emplace_back(++lastListener_, std::move(listener));
    return lastListener_;
  }
  void unlisten(size_t id) {
    std::erase_if(listeners_, [&](auto& l) { return l.first == id; });
  }
  // One round trip: every request sent so far has been processed.
  void sync();
  // Takes events off the queue as drain() does, waiting for more, until
  // one is `wanted` (true) or the deadline passes (false).
  bool await(const std::function<bool(const xcb_generic_event_t&)>& wanted,
             std::chrono::steady_clock::time_point deadline);

  // Atoms used on every window walk, interned once.
  struct Atoms {
    xcb_atom_t wmState, wmClass, netWmPid, netWmWindowType, netWmWindowTypeDesktop,
        netWmWindowTypeNormal, netWmWindowTypeDialog, netWmState, netWmStateHidden,
        netWmWindowOpacity, netActiveWindow, netSupportingWmCheck, gtkApplicationId, kdeDesktopFile,
        wmProtocols, netWmPing;
  };
  const Atoms& atoms() const { return atoms_; }

 private:
  static constexpr std::chrono::milliseconds kRetry{500};

  bool open();
  void close();
  // A connection without an error whose server has not hung up.
  bool alive() const;
  // Shows each queued event to the listener and frees it; stops early,
  // true, at one that is `wanted`.
  bool takeQueued(const std::function<bool(const xcb_generic_event_t&)>* wanted);
  void readExtensions();
  void internAtoms();

  bool tried_ = false;
  bool named_ = false;  // DISPLAY names a display
  std::chrono::steady_clock::time_point lastTry_{};
  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
  bool composite_ = false;
  bool xtest_ = false;
  bool randr_ = false;
  bool res_ = false;
  bool xi2_ = false;
  bool shm_ = false;
  Atoms atoms_{};
  std::vector<std::pair<size_t, Listener>> listeners_;
  size_t lastListener_ = 0;
};
