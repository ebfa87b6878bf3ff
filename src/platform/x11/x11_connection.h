#pragma once

#include <xcb/xcb.h>

#include <cstdint>

// The one connection to the display named by DISPLAY, opened on first use
// and never retried: a desktop that was unreachable once stays so for this
// process. Extension presence and atoms are read once at connect time so
// that permission queries never round-trip to the server.
class X11Connection {
 public:
  X11Connection() = default;
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Connects if needed; false when there is no usable display.
  bool ready();

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  const xcb_screen_t& screen() const { return *screen_; }

  bool composite() const { return composite_; }
  bool xtest() const { return xtest_; }
  bool randr() const { return randr_; }
  bool res() const { return res_; }
  bool shm() const { return shm_; }

  // Discards queued events and errors of unchecked requests; nothing
  // reads them, so they would otherwise pile up.
  void drain();
  // One round trip: every request sent so far has been processed.
  void sync();

  // Atoms used on every window walk, interned once.
  struct Atoms {
    xcb_atom_t wmState, wmClass, netWmPid, netWmWindowType, netWmWindowTypeDesktop,
        netWmWindowTypeNormal, netWmWindowTypeDialog, netWmState, netWmStateHidden,
        netWmWindowOpacity, netActiveWindow, netSupportingWmCheck, gtkApplicationId,
        kdeDesktopFile;
  };
  const Atoms& atoms() const { return atoms_; }

 private:
  bool open();
  void readExtensions();
  void internAtoms();

  bool tried_ = false;
  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
  bool composite_ = false;
  bool xtest_ = false;
  bool randr_ = false;
  bool res_ = false;
  bool shm_ = false;
  Atoms atoms_{};
};
