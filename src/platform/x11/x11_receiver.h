#pragma once

// Where a pointer event goes on X11, asked of the server itself: the pixel
// it lands on, the window that receives it there, and whether a grab takes
// it first.

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// The pixel that holds a root coordinate: XTEST posts whole pixels, and
// the one holding the point is the one whose area the point lies in.
double pixelOf(double coordinate);
// The same pixel as a protocol coordinate; empty when the server cannot
// take it.
std::optional<int16_t> protocolPixel(double coordinate);

// Who receives a pointer event at the pixel now: the client holding an
// active pointer grab, else the owner of the deepest viewable window whose
// input region holds the pixel (a window manager's decoration counts as
// the application it frames). Unknown when anything cannot be read.
PointerReceiver pointerReceiverAt(X11Connection& x, Point pixel);
