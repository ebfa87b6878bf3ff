#include "platform/x11/x11_receiver.h"

#include <cmath>
#include <vector>

#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_popup_grab.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"

namespace {

// Deeper nesting than this is no real application's; it is refused rather
// than walked without end.
constexpr int kMaxDepth = 128;

using Receiver = PointerReceiver::Kind;

}  // namespace

// The chain of windows from a child of root down to the deepest one that
// holds the pixel, as the server picks it for an event: TranslateCoordinates
// applies the same test as delivery (mapped, inside the border, inside the
// bounding and input shapes). Empty when the server does not answer.
std::optional<std::vector<xcb_window_t>> windowsAt(X11Connection& x, int16_t px, int16_t py) {
  xcb_connection_t* c = x.get();
  std::vector<xcb_window_t> path;
  xcb_window_t window = x.root();
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    XcbReply<xcb_translate_coordinates_reply_t> r{xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, x.root(), window, px, py), nullptr)};
    if (!r) return std::nullopt;
    if (r->child == XCB_NONE) return path;
    window = r->child;
    path.push_back(window);
  }
  return std::nullopt;
}

std::optional<xcb_window_t> pointerWindow(X11Connection& x) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_query_pointer_reply_t> p{
      xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr)};
  if (!p || !p->same_screen) return std::nullopt;
  std::optional<std::vector<xcb_window_t>> path = windowsAt(x, p->root_x, p->root_y);
  if (!path) return std::nullopt;
  return path->empty() ? x.root() : path->back();
}

namespace {

// Whether the chain passes through an application's client window; below
// one, every window is part of that application's window or embedded in it.
bool holdsClient(X11Connection& x, const std::vector<xcb_window_t>& path) {
  for (const std::optional<uint32_t>& state : wmStates(x, path))
    if (state && *state != 0) return true;
  return false;
}

// The window under a decoration: a window manager's frame acts for the
// application it frames, so its title bar and borders count as that
// application's. Only the running window manager's own frames qualify.
std::optional<xcb_window_t> framedClient(X11Connection& x, const std::vector<xcb_window_t>& path) {
  std::optional<xcb_window_t> check = windowManagerCheck(x);
  if (!check) return std::nullopt;
  const uint32_t manager = clientBase(x, *check);
  if (clientBase(x, path.front()) != manager || clientBase(x, path.back()) != manager)
    return std::nullopt;
  return clientOfFrame(x, path.front());
}

}  // namespace

std::optional<int16_t> protocolPixel(double coordinate) {
  double p = pixelOf(coordinate);
  if (!std::isfinite(p) || p < INT16_MIN || p > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(p);
}

namespace {

// Who owns the window an event along `path` goes to (a window manager's
// decoration counts as the application it frames). Unknown over the bare
// root, where the event goes to whoever listens there.
PointerReceiver windowReceiver(X11Connection& x, const std::vector<xcb_window_t>& path) {
  if (path.empty()) return {};
  xcb_window_t receiver = path.back();
  if (!holdsClient(x, path))
    if (std::optional<xcb_window_t> client = framedClient(x, path)) receiver = *client;
  std::optional<int32_t> pid = serverKnownPid(x, receiver);
  if (!pid) return {};
  return {Receiver::window, *pid};
}

}  // namespace

PointerReceiver pointerReceiverAt(X11Connection& x, Point pixel) {
  if (!x.ready()) return {};
  std::optional<int16_t> px = protocolPixel(pixel.x), py = protocolPixel(pixel.y);
  if (!px || !py) return {};
  // The trial grab is made on the window the pointer is in already.
  std::optional<xcb_window_t> under = pointerWindow(x);
  if (!under) return {};
  std::optional<std::vector<xcb_window_t>> path = windowsAt(x, *px, *py);
  if (!path) return {};
  std::optional<bool> grabbed = pointerGrabbedByOthersNow(x, *under);
  if (grabbed == true) {
    // The receiver's own open menu holds the pointer as long as it is
    // open: nothing to wait out. Any other grab may end within a moment.
    const PointerReceiver receiver = windowReceiver(x, *path);
    if (receiver.kind == Receiver::window && pointerGrabIsPopupOf(x, receiver.pid))
      return receiver;
    grabbed = pointerGrabbedByOthers(x, *under);
  }
  if (!grabbed) return {};
  if (*grabbed) return {Receiver::grabbed, 0};
  return windowReceiver(x, *path);
}

PointerReceiver heldWindowReceiver(X11Connection& x, const std::vector<xcb_window_t>& path) {
  return windowReceiver(x, path);
}

PointerReceiver heldPointerReceiver(X11Connection& x, const std::vector<xcb_window_t>& path) {
  if (path.empty()) return {};
  std::optional<bool> grabbed = pointerGrabbedByOthersNow(x, path.back());
  if (!grabbed) return {};
  const PointerReceiver receiver = windowReceiver(x, path);
  if (*grabbed && !(receiver.kind == Receiver::window && pointerGrabIsPopupOf(x, receiver.pid)))
    return {Receiver::grabbed, 0};
  return receiver;
}
