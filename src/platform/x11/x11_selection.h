#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// The primary selection, which a middle click pastes: its holder, asked of
// the server, and its text, asked of the holder through a window of our
// own made for the one question. The holder may never answer: past the
// deadline the selection is unreadable. Text the holder hands over in
// pieces (INCR), or in more than kMaxPastedBytes, is not read.
PrimarySelection readPrimarySelection(X11Connection& x,
                                      std::chrono::steady_clock::time_point deadline);

// The window holding the primary selection now (XCB_NONE: nobody); empty
// when the server does not answer. One round trip, cheap enough to ask
// with the server held.
std::optional<xcb_window_t> primaryHolder(X11Connection& x);
