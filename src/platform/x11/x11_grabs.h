#pragma once

// Whether another client holds the pointer or the keyboard: while it does,
// every such event goes to it, wherever it was aimed. Asked with a grab of
// our own that is released at once, made on the window the input already
// goes to, so that nobody sees crossing or focus events from it (toolkits
// take those for a real grab and may then drop the next click or key).
// A grab that ends within a moment (a window manager looking at a press it
// watches) is waited out; one that outlasts the wait counts. Empty when
// the server gives no answer (the window vanished meanwhile, say).

#include <xcb/xcb.h>

#include <optional>

#include "platform/x11/x11_connection.h"

std::optional<bool> pointerGrabbedByOthers(X11Connection& x, xcb_window_t window);
// The same question asked once, without waiting: while we hold the server
// nobody else can let go, so there is nothing to wait for.
std::optional<bool> pointerGrabbedNow(X11Connection& x, xcb_window_t window);
std::optional<bool> keyboardGrabbedByOthers(X11Connection& x, xcb_window_t window);
