#pragma once

// Whether another client holds the pointer or the keyboard: while it does,
// every such event goes to it, wherever it was aimed. Asked with a grab of
// our own that is released at once, made on the window the input already
// goes to, so that nobody sees crossing or focus events from it (toolkits
// take those for a real grab and may then drop the next click or key).
// A grab that ends within a moment (a window manager looking at a press it
// watches) is waited out; one that outlasts the wait counts. Empty when
// the server gives no answer (the window vanished meanwhile, say).
//
// Any kind of active grab of a master (core, XInput 1 or 2) refuses a
// second one of any kind by another client, so the core trial answers for
// them all. What it cannot see is an XInput 2 grab of the slave device our
// XTEST input enters by, which takes that slave off the master: each
// trial asks after that slave too (x11_xtest_devices.h).

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/x11_connection.h"

std::optional<bool> pointerGrabbedByOthers(X11Connection& x, xcb_window_t window);
std::optional<bool> keyboardGrabbedByOthers(X11Connection& x, xcb_window_t window);

// The same questions asked once, without waiting: for use inside a server
// grab, where nobody else's grab can end.
std::optional<bool> pointerGrabbedByOthersNow(X11Connection& x, xcb_window_t window);
std::optional<bool> keyboardGrabbedByOthersNow(X11Connection& x, xcb_window_t window);

// A key as the server will judge it for passive grabs: its code and the
// core modifier state the press will carry.
struct KeyPress {
  uint8_t key = 0;
  uint16_t modifiers = 0;
  auto operator<=>(const KeyPress&) const = default;
};

// Whether another client holds a passive grab (a binding: XGrabKey) that a
// press would start, on any of `windows`: a trial grab of the same key and
// modifiers is refused with BadAccess exactly when someone holds one (an
// AnyKey or AnyModifier grab included). Empty when a trial got another
// error. Made inside a server grab, so nothing changes between the trial
// and the press.
std::optional<bool> keyGrabbedByOthers(X11Connection& x, const std::vector<xcb_window_t>& windows,
                                       const std::vector<KeyPress>& presses);
