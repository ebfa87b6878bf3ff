#pragma once

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/x11/x11_connection.h"

// The Damage extension on the connection, its version asked (as it must be
// before any other request of it); empty when the server lacks it.
struct DamageExtension {
  uint8_t firstEvent = 0;
  uint8_t majorOpcode = 0;
};
std::optional<DamageExtension> damageExtension(xcb_connection_t* c);

// Whether anything was drawn in a window since we last looked (the Damage
// extension): what lets a capture of an unchanged screen reuse its last
// image. Drawing into a window's children counts as drawing into it. Any
// doubt counts as drawn: a window not watched yet, a watch the server
// refused, a window that was mapped, unmapped, moved, resized or
// destroyed, a server without the extension.
class DamageWatch {
 public:
  explicit DamageWatch(X11Connection& x);
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Starts watching the windows not watched yet and forgets what was drawn
  // in all of them so far; the others are no longer watched. To be called
  // with the server held, before the round trip that brings in every event
  // up to it; then `clean`, once those events are in.
  void restart(const std::vector<xcb_window_t>& windows);
  // Marks the windows `restart` named as undrawn: nothing can draw in them
  // while the server stays held.
  void clean(const std::vector<xcb_window_t>& windows);
  // Whether nothing was drawn in any of the windows since `clean`. Asked
  // after every event up to then was taken in.
  bool untouched(const std::vector<xcb_window_t>& windows) const;

 private:
  struct Watched {
    xcb_damage_damage_t damage = 0;
    bool drawn = true;
  };
  // Asks for the extension on first use; false without it.
  bool setUp();
  void see(const xcb_generic_event_t& event);
  void forget(xcb_window_t window);

  X11Connection& x_;
  bool tried_ = false;
  bool available_ = false;
  uint8_t firstEvent_ = 0;
  uint8_t majorOpcode_ = 0;
  size_t listening_ = 0;
  std::unordered_map<xcb_window_t, Watched> watched_;
};
