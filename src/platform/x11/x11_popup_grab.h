#pragma once

// Whether the grabs found held can be put down to an application's own
// open menu. An open menu, context menu or dropdown list holds the pointer
// (so that a click anywhere closes it), often the keyboard too; a trial grab
// then fails as it does for any other client's grab: X11 never names a
// grab's holder. What can be seen is asked instead (docs/hostile-desktop.md
// says what it rules out and what it cannot):
//   - the process shows a popup: a viewable override-redirect top-level of
//     its own (by X-Resource) that draws and lies on the screen;
//   - every viewable override-redirect top-level stacked above its lowest
//     popup is its own too, so no other client's menu, notice or invisible
//     input window sits over it;
//   - for keys, the pointer is held as well as the keyboard: every menu
//     holds the pointer (a click outside closes it), some the keyboard
//     too (GTK's, Qt's), some not (Chromium's lists).
// The caller still requires that the event's receiver (the window at the
// pixel, or the focus and the window under the pointer) is the process's.
// Asked with the server held for the step that posts, so none of it can
// change before the event is routed.

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/x11/x11_connection.h"

// With the pointer known to be held by somebody: whether the process's
// popup accounts for it.
bool pointerGrabIsPopupOf(X11Connection& x, int32_t pid);
// With the keyboard known to be held by somebody: whether the pointer is
// held too and the process's popup accounts for both. The pointer's trial
// is made on the window the pointer is in.
bool keyboardGrabIsPopupOf(X11Connection& x, int32_t pid);

// The stacking part alone: the process shows a popup and nothing of
// another client's is stacked over it as an override-redirect window.
bool popupOnTop(X11Connection& x, int32_t pid);
