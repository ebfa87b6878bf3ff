#pragma once

// Where a pointer event goes on X11, asked of the server itself: the pixel
// it lands on, the window that receives it there, and whether a grab takes
// it first.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// The same pixel as a protocol coordinate; empty when the server cannot
// take it.
std::optional<int16_t> protocolPixel(double coordinate);

// Who receives a pointer event at the pixel now: the client holding an
// active pointer grab, else the owner of the deepest viewable window whose
// input region holds the pixel (a window manager's decoration counts as
// the application it frames). Unknown when anything cannot be read. A
// grab that ends within a moment is waited out. A grab that the receiving
// process's own open menu accounts for (x11_popup_grab.h) takes nothing
// from it: the receiver is that window's.
PointerReceiver pointerReceiverAt(X11Connection& x, Point pixel);
// The same with the server held and the pointer on the pixel, along the
// pixel's `path` (windowsAt's answer): the tree cannot change meanwhile,
// so the path read once serves every question, and no grab can end, so
// none is waited for.
PointerReceiver heldPointerReceiver(X11Connection& x, const std::vector<xcb_window_t>& path);

// Who owns the window at the end of `path`, with the server held, without
// asking about grabs: for the moves of a drag, whose own press holds the
// pointer (and keeps any other client from taking it) until the release.
PointerReceiver heldWindowReceiver(X11Connection& x, const std::vector<xcb_window_t>& path);

// The window the pointer is in now, as the server tracks it.
std::optional<xcb_window_t> pointerWindow(X11Connection& x);

// The chain of windows from a child of root down to the deepest one that
// holds the pixel, as the server picks it for an event. Empty when the
// server does not answer.
std::optional<std::vector<xcb_window_t>> windowsAt(X11Connection& x, int16_t px, int16_t py);
