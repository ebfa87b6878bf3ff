#pragma once

#include "platform/x11/x11_connection.h"

// Whether the X server is only the X11 part of a Wayland session: the
// session says so (XDG_SESSION_TYPE=wayland), a Wayland compositor answers
// on WAYLAND_DISPLAY, or the server's RandR outputs are Xwayland's. There
// the backend sees only X clients, not the windows drawn over them.
bool waylandSession(X11Connection& x);
