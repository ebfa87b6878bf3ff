#include "platform/sway/xwayland_overlays.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

}  // namespace

XwaylandOverlays::~XwaylandOverlays() {
  if (c_) xcb_disconnect(c_);
}

bool XwaylandOverlays::connect() {
  if (c_ && !xcb_connection_has_error(c_)) return true;
  if (c_) xcb_disconnect(c_);
  c_ = nullptr;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  c_ = xcb_connect(display, nullptr);
  return !xcb_connection_has_error(c_);
}

std::optional<std::vector<Rect>> XwaylandOverlays::rectangles() {
  if (!connect()) return std::vector<Rect>{};
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr)};
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // Every question first, then every answer: one round trip for all.
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  for (int i = 0; i < count; ++i) {
    attributes.push_back(xcb_get_window_attributes(c_, children[i]));
    geometries.push_back(xcb_get_geometry(c_, children[i]));
  }
  std::vector<Rect> found;
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c_, attributes[i], nullptr)};
    Reply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c_, geometries[i], nullptr)};
    if (!a || !g) continue;  // gone in between
    if (!a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const double border = g->border_width;
    found.push_back({double(g->x), double(g->y), g->width + 2 * border, g->height + 2 * border});
  }
  return found;
}
