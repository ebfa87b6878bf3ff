#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "screen/rect.h"

// One child of the root window (a window manager's frame, an unmanaged
// window, or a menu) with the client window it carries.
struct TopLevel {
  xcb_window_t frame = 0;
  xcb_window_t client = 0;  // the WM_STATE holder under the frame, else the frame itself
  bool viewable = false;
  bool overrideRedirect = false;
  bool inputOnly = false;  // no contents to draw
  bool managed = false;  // an application window as the window manager sees it
  bool iconic = false;
  std::optional<Rect> bounds;  // the frame in root coordinates, border included
};

// What the client window says about itself.
struct ClientInfo {
  std::optional<int32_t> pid;
  std::optional<double> alpha;
  std::vector<xcb_atom_t> types;  // _NET_WM_WINDOW_TYPE, most preferred first
  bool hidden = false;            // _NET_WM_STATE_HIDDEN
  std::string gtkApplicationId;
  std::string kdeDesktopFile;
  std::string wmInstance;
  std::string wmClass;
};

// The children of root bottom to top; only mapped ones when `viewableOnly`.
// Empty when the server does not answer.
std::optional<std::vector<TopLevel>> scanTopLevels(X11Connection& x, bool viewableOnly);

// The properties of each top-level's client, in the same order.
std::vector<ClientInfo> readClients(X11Connection& x, const std::vector<TopLevel>& tops);

// The process that created the window: X-Resource first, _NET_WM_PID after.
std::optional<int32_t> windowPid(X11Connection& x, xcb_window_t window);

// The child of root that contains `window`, or empty.
std::optional<xcb_window_t> topLevelOf(X11Connection& x, xcb_window_t window);

// Whether an EWMH window manager runs (it names its check window on root).
bool windowManagerRunning(X11Connection& x);

// A window of desktop type (the wallpaper and icons layer).
bool isDesktopWindow(const X11Connection& x, const ClientInfo& info);
// NORMAL or DIALOG, or no type at all (which ICCCM treats as normal).
bool isRegularWindow(const X11Connection& x, const ClientInfo& info);
