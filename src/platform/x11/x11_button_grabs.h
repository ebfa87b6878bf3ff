#pragma once

// Whether a press of a button would go to a client that bound it rather
// than to the window under the pointer: a passive grab (XGrabButton) on
// root or on any window down to that one activates on the press and takes
// it, whoever's window it lies over. The server names no holder of a
// passive grab, but it refuses a second one for the same button and
// modifiers: a grab of our own on each of those windows, answered with
// BadAccess, shows that someone holds one there. Ours are released at once,
// and the whole question is meant to be asked while we hold the server, so
// that no press can arrive while one of ours exists. A binding made
// through XInput 2 is asked after the same way, in its own terms.
//
// The running window manager's grabs on the frame it draws around the
// receiving application, and on that application's own window inside it,
// do not count: that is how it sees a click that should focus the window,
// and it passes the click on, whichever way it bound the button. Any other
// holder does, root's above all.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/x11_connection.h"

// Who has bound the button there: nobody, only the window manager (whose
// grab may freeze the press and hand it on later, once it is let run), or
// another client. Empty when the server does not answer (a window went
// meanwhile).
enum class ButtonHolder { nobody, windowManager, another };
// `path` is the pixel's chain of windows below root, as windowsAt answers.
std::optional<ButtonHolder> buttonHolder(X11Connection& x, const std::vector<xcb_window_t>& path,
                                         uint8_t button, uint16_t modifiers);
