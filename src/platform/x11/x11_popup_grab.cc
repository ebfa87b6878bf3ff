#include "platform/x11/x11_popup_grab.h"

#include <map>
#include <optional>
#include <vector>

#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"

namespace {

struct Stacked {
  xcb_window_t window;
  bool overrideRedirect;
  bool inputOutput;
};

// The viewable children of root, bottom to top; empty when the server
// does not answer. One round trip for all of their attributes.
std::optional<std::vector<Stacked>> viewableTopLevels(X11Connection& x) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr)};
  if (!tree) return std::nullopt;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> asked;
  asked.reserve(count);
  for (int i = 0; i < count; ++i) asked.push_back(xcb_get_window_attributes(c, kids[i]));
  std::vector<Stacked> tops;
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c, asked[i], nullptr)};
    if (!a) continue;  // destroyed meanwhile
    if (a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    tops.push_back({kids[i], a->override_redirect != 0, a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
  }
  return tops;
}

// Whether the window draws something on the screen: a menu does; a
// toolkit's one-pixel or off-screen helper windows do not.
bool drawsOnScreen(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_get_geometry_reply_t> g{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
  if (!g || g->width <= 1 || g->height <= 1) return false;
  const xcb_screen_t& s = x.screen();
  return g->x + g->width > 0 && g->y + g->height > 0 && g->x < s.width_in_pixels &&
         g->y < s.height_in_pixels;
}

}  // namespace

bool popupOnTop(X11Connection& x, int32_t pid) {
  if (pid <= 0) return false;
  std::optional<std::vector<Stacked>> tops = viewableTopLevels(x);
  if (!tops) return false;
  std::vector<xcb_window_t> unmanaged;
  for (const Stacked& t : *tops)
    if (t.overrideRedirect) unmanaged.push_back(t.window);
  if (unmanaged.empty()) return false;
  // By X-Resource alone: _NET_WM_PID is anybody's to write. A client the
  // server cannot name is nobody's, so it is never the process's.
  const std::map<uint32_t, int32_t> pids = clientPids(x, unmanaged);
  auto owned = [&](xcb_window_t w) {
    auto it = pids.find(clientBase(x, w));
    return it != pids.end() && it->second == pid;
  };
  bool popupBelow = false;
  for (const Stacked& t : *tops) {
    if (!t.overrideRedirect) continue;
    if (!owned(t.window)) {
      if (popupBelow) return false;
      continue;
    }
    if (!popupBelow && t.inputOutput && drawsOnScreen(x, t.window)) popupBelow = true;
  }
  return popupBelow;
}

bool pointerGrabIsPopupOf(X11Connection& x, int32_t pid) { return popupOnTop(x, pid); }

bool keyboardGrabIsPopupOf(X11Connection& x, int32_t pid) {
  std::optional<xcb_window_t> under = pointerWindow(x);
  return under && pointerGrabbedByOthersNow(x, *under) == true && popupOnTop(x, pid);
}
