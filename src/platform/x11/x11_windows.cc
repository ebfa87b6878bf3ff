#include "platform/x11/x11_windows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/property_values.h"
#include "platform/x11/xcb_reply.h"

namespace {

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a,
                                      uint32_t longLength = 1024) {
  return xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength);
}

PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  return PropertyReply{xcb_get_property_reply(c, cookie, nullptr)};
}

// The value's format and bytes; nothing when the server gave no answer.
uint8_t formatOf(const PropertyReply& r) { return r ? r->format : 0; }
PropertyBytes bytesOf(const PropertyReply& r) {
  if (!r) return {};
  return {static_cast<const uint8_t*>(xcb_get_property_value(r.get())),
          static_cast<size_t>(xcb_get_property_value_length(r.get()))};
}

std::vector<uint32_t> words(const PropertyReply& r) { return propertyWords(formatOf(r), bytesOf(r)); }
std::string text(const PropertyReply& r) { return propertyText(formatOf(r), bytesOf(r)); }
std::optional<double> opacity(const PropertyReply& r) { return opacityValue(formatOf(r), bytesOf(r)); }
std::optional<int32_t> netWmPid(const PropertyReply& r) { return netWmPidValue(formatOf(r), bytesOf(r)); }
std::optional<uint32_t> wmState(const PropertyReply& r) { return wmStateValue(formatOf(r), bytesOf(r)); }

xcb_res_query_client_ids_cookie_t askClientPid(xcb_connection_t* c, xcb_window_t w) {
  xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(c, 1, &wanted);
}

std::optional<int32_t> takeClientPid(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t k) {
  XcbReply<xcb_res_query_client_ids_reply_t> r{xcb_res_query_client_ids_reply(c, k, nullptr)};
  if (!r) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
       xcb_res_client_id_value_next(&it)) {
    const auto& [answered, bytes] = *it.data;  // which id this is, and its size
    if (!(answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    if (bytes < sizeof(uint32_t)) continue;
    uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
    if (pid > 0 && pid <= INT32_MAX) return static_cast<int32_t>(pid);
  }
  return std::nullopt;
}

struct Found {
  xcb_window_t window = 0;
  uint32_t state = 0;
};

// Window managers nest the client a level or two below the frame; look at
// each level at once to keep round trips few.
std::optional<Found> findClientBelow(X11Connection& x, xcb_window_t frame) {
  xcb_connection_t* c = x.get();
  std::vector<xcb_window_t> level{frame};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t w : level) trees.push_back(xcb_query_tree(c, w));
    std::vector<xcb_window_t> next;
    for (auto& k : trees) {
      XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, k, nullptr)};
      if (!t) continue;
      xcb_window_t* kids = xcb_query_tree_children(t.get());
      next.insert(next.end(), kids, kids + xcb_query_tree_children_length(t.get()));
    }
    std::vector<xcb_get_property_cookie_t> states;
    for (xcb_window_t w : next) states.push_back(askProperty(c, w, x.atoms().wmState, 2));
    std::optional<Found> found;
    for (size_t i = 0; i < next.size(); ++i) {
      std::optional<uint32_t> s = wmState(takeProperty(c, states[i]));
      if (s && !found) found = Found{next[i], *s};
    }
    if (found) return found;
    level = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

bool windowManagerRunning(X11Connection& x) {
  xcb_connection_t* c = x.get();
  xcb_atom_t check = x.atoms().netSupportingWmCheck;
  std::vector<uint32_t> v = words(takeProperty(c, askProperty(c, x.root(), check, 1)));
  if (v.empty() || v[0] == 0) return false;
  // A window manager that died leaves the root's property behind; only its
  // live check window, naming itself, shows that it still runs.
  std::vector<uint32_t> self = words(takeProperty(c, askProperty(c, v[0], check, 1)));
  return !self.empty() && self[0] == v[0];
}

std::optional<std::vector<TopLevel>> scanTopLevels(X11Connection& x, bool viewableOnly) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr)};
  if (!tree) return std::nullopt;
  bool wm = windowManagerRunning(x);
  xcb_window_t* kids = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());

  struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t state;
  };
  std::vector<Pending> pending;
  pending.reserve(count);
  for (int i = 0; i < count; ++i)
    pending.push_back({xcb_get_window_attributes(c, kids[i]), xcb_get_geometry(c, kids[i]),
                       askProperty(c, kids[i], x.atoms().wmState, 2)});

  std::vector<TopLevel> result;
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c, pending[i].attributes, nullptr)};
    XcbReply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, pending[i].geometry, nullptr)};
    std::optional<uint32_t> state = wmState(takeProperty(c, pending[i].state));
    if (!a) continue;  // destroyed meanwhile
    TopLevel top;
    top.frame = kids[i];
    top.client = kids[i];
    top.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    top.overrideRedirect = a->override_redirect;
    if (viewableOnly && !top.viewable) continue;
    // Invisible, but it takes the clicks in its area: the hit check must see it.
    top.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    if (g) {
      double border = 2.0 * g->border_width;
      top.bounds = Rect{static_cast<double>(g->x), static_cast<double>(g->y),
                        g->width + border, g->height + border};
    }
    if (!state && !top.overrideRedirect) {
      if (std::optional<Found> f = findClientBelow(x, top.frame)) {
        top.client = f->window;
        state = f->state;
      }
    }
    if (state) {
      top.managed = *state == 1 || *state == 3;
      top.iconic = *state == 3;
    }
    // Without a window manager nobody sets WM_STATE: every mapped ordinary
    // window is an application window.
    if (!wm && !top.managed && !top.overrideRedirect && top.viewable) top.managed = true;
    result.push_back(top);
  }
  return result;
}

std::vector<ClientInfo> readClients(X11Connection& x, const std::vector<TopLevel>& tops) {
  xcb_connection_t* c = x.get();
  const X11Connection::Atoms& at = x.atoms();
  struct Pending {
    xcb_res_query_client_ids_cookie_t resPid{};
    xcb_get_property_cookie_t netPid, type, state, opacity, frameOpacity, gtkId, kdeFile, wmClass;
  };
  std::vector<Pending> pending;
  pending.reserve(tops.size());
  for (const TopLevel& t : tops) {
    Pending p{};
    if (x.res()) p.resPid = askClientPid(c, t.client);
    p.netPid = askProperty(c, t.client, at.netWmPid, 1);
    p.type = askProperty(c, t.client, at.netWmWindowType, 32);
    p.state = askProperty(c, t.client, at.netWmState, 32);
    p.opacity = askProperty(c, t.client, at.netWmWindowOpacity, 1);
    p.frameOpacity = askProperty(c, t.frame, at.netWmWindowOpacity, 1);
    p.gtkId = askProperty(c, t.client, at.gtkApplicationId, 256);
    p.kdeFile = askProperty(c, t.client, at.kdeDesktopFile, 256);
    p.wmClass = askProperty(c, t.client, at.wmClass, 256);
    pending.push_back(p);
  }
  std::vector<ClientInfo> result;
  result.reserve(tops.size());
  for (Pending& p : pending) {
    ClientInfo info;
    if (x.res()) info.pid = takeClientPid(c, p.resPid);
    std::optional<int32_t> fallback = netWmPid(takeProperty(c, p.netPid));
    if (!info.pid) info.pid = fallback;
    for (uint32_t a : words(takeProperty(c, p.type))) info.types.push_back(a);
    for (uint32_t a : words(takeProperty(c, p.state)))
      if (a == at.netWmStateHidden) info.hidden = true;
    info.alpha = opacity(takeProperty(c, p.opacity));
    std::optional<double> frameAlpha = opacity(takeProperty(c, p.frameOpacity));
    if (!info.alpha) info.alpha = frameAlpha;
    info.gtkApplicationId = text(takeProperty(c, p.gtkId));
    info.kdeDesktopFile = text(takeProperty(c, p.kdeFile));
    PropertyReply wmClass = takeProperty(c, p.wmClass);
    WmClassNames names = wmClassNames(formatOf(wmClass), bytesOf(wmClass));
    info.wmInstance = std::move(names.instance);
    info.wmClass = std::move(names.className);
    result.push_back(std::move(info));
  }
  return result;
}

std::optional<int32_t> windowPid(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  xcb_get_property_cookie_t net = askProperty(c, window, x.atoms().netWmPid, 1);
  std::optional<int32_t> pid;
  if (x.res()) pid = takeClientPid(c, askClientPid(c, window));
  std::optional<int32_t> fallback = netWmPid(takeProperty(c, net));
  return pid ? pid : fallback;
}

std::optional<xcb_window_t> topLevelOf(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  for (int depth = 0; depth < 64 && window != XCB_NONE; ++depth) {
    XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
    if (!t) return std::nullopt;
    if (window == x.root()) return std::nullopt;
    if (t->parent == x.root()) return window;
    window = t->parent;
  }
  return std::nullopt;
}

bool isDesktopWindow(const X11Connection& x, const ClientInfo& info) {
  return std::find(info.types.begin(), info.types.end(), x.atoms().netWmWindowTypeDesktop) !=
         info.types.end();
}

bool isRegularWindow(const X11Connection& x, const ClientInfo& info) {
  if (info.types.empty()) return true;
  for (xcb_atom_t t : info.types)
    if (t == x.atoms().netWmWindowTypeNormal || t == x.atoms().netWmWindowTypeDialog) return true;
  return false;
}
