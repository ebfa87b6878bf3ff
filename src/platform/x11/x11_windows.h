#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/rect.h"
#include "platform/x11/x11_connection.h"

// One child of the root window (a window manager's frame, an unmanaged
// window, or a menu) with the client window it carries.
struct TopLevel {
  xcb_window_t frame = 0;
  xcb_window_t client = 0;  // the WM_STATE holder under the frame, else the frame itself
  bool viewable = false;
  bool overrideRedirect = false;
  bool inputOnly = false;  // no contents to draw
  bool managed = false;    // an application window as the window manager sees it
  bool iconic = false;
  double border = 0;           // the frame's border width
  std::optional<Rect> bounds;  // the frame in root coordinates, border included
  bool operator==(const TopLevel&) const = default;
};

// What the client window says about itself. Types, state and names are read
// for the windows of applications (processes with a managed window) only.
struct ClientInfo {
  std::optional<int32_t> pid;
  std::vector<xcb_atom_t> types;  // _NET_WM_WINDOW_TYPE, most preferred first
  bool hidden = false;            // _NET_WM_STATE_HIDDEN
  std::string gtkApplicationId;
  std::string kdeDesktopFile;
  std::string wmInstance;
  std::string wmClass;
  bool operator==(const ClientInfo&) const = default;
};

// The children of root bottom to top; only mapped ones when `viewableOnly`.
// Empty when the server does not answer. Every window other than root that
// the scan asked anything about is added to `read`, if given: whoever keeps
// the answer must hear when any of them changes.
std::optional<std::vector<TopLevel>> scanTopLevels(X11Connection& x, bool viewableOnly,
                                                   std::vector<xcb_window_t>* read = nullptr);

// The properties of each top-level's client, in the same order.
std::vector<ClientInfo> readClients(X11Connection& x, const std::vector<TopLevel>& tops);

// The client that created a window or any other resource, as its id shows.
uint32_t clientBase(const X11Connection& x, uint32_t xid);
// The process of each client that created one of the windows, by client
// base; a client whose process the server cannot tell is missing.
std::map<uint32_t, int32_t> clientPids(X11Connection& x, const std::vector<xcb_window_t>& windows);

// What a walk of a top-level's tree rested on, for whoever keeps its
// answer: the same tree, the same clients behind the same processes and the
// same window manager give the same answer.
struct WalkTrail {
  std::vector<xcb_window_t> own;  // walked through as the application's own, the top-level first
  // Every client one of whose windows was judged, with one of them to ask
  // about, and its process where the server named one.
  std::map<uint32_t, xcb_window_t> clients;
  std::map<uint32_t, int32_t> pids;
  // Whether the window manager's check was read, whether it named a live
  // window manager, and the existing window root named in it (0: none).
  bool askedManager = false;
  bool managerLive = false;
  xcb_window_t managerNamed = 0;
};

// The viewable windows inside a top-level that another process made (an
// embedded plug, any foreign child), or one whose maker the server cannot
// name, in root coordinates; a window manager's decorations of its own
// frame are not foreign. Empty when the tree cannot be read to the end.
// What the walk rested on goes to `trail`, if given.
std::optional<std::vector<Rect>> foreignDescendants(X11Connection& x, const TopLevel& top,
                                                    int32_t pid, WalkTrail* trail = nullptr);

// The process that created the window: X-Resource first, _NET_WM_PID after.
std::optional<int32_t> windowPid(X11Connection& x, xcb_window_t window);
// The same by X-Resource alone, for deciding who receives an event or shows
// in a picture: _NET_WM_PID is written by any client about any window, so
// an owner the server cannot name (a client over TCP) stays unknown.
std::optional<int32_t> serverKnownPid(X11Connection& x, xcb_window_t window);

// The child of root that contains `window`, or empty.
std::optional<xcb_window_t> topLevelOf(X11Connection& x, xcb_window_t window);

// Whether an EWMH window manager runs (it names its check window on root).
bool windowManagerRunning(X11Connection& x);
// That window manager's live check window, created by its own connection;
// the window named on root is added to `read`, if given.
std::optional<xcb_window_t> windowManagerCheck(X11Connection& x,
                                               std::vector<xcb_window_t>* read = nullptr);

// The running window manager's own name (_NET_WM_NAME of its check
// window); empty when none runs or it names itself not.
std::optional<std::string> windowManagerName(X11Connection& x);

// The 32-bit values of a window's property; empty when it has none.
std::vector<uint32_t> windowWords(X11Connection& x, xcb_window_t window, xcb_atom_t property);

// WM_STATE of each window (1 normal, 3 iconic), in one round trip.
std::vector<std::optional<uint32_t>> wmStates(X11Connection& x,
                                              const std::vector<xcb_window_t>& windows);
// The client window (WM_STATE holder) a window manager's frame carries.
std::optional<xcb_window_t> clientOfFrame(X11Connection& x, xcb_window_t frame);

// A window of desktop type (the wallpaper and icons layer).
bool isDesktopWindow(const X11Connection& x, const ClientInfo& info);
// NORMAL or DIALOG, or no type at all (which ICCCM treats as normal).
bool isRegularWindow(const X11Connection& x, const ClientInfo& info);
