/*
 * Reads the X window tree for the platform layer: the children of root with their geometry and
 * WM_STATE, the client each window-manager frame holds, the process behind each window, and the
 * properties that name an application. Each step sends its questions for every window before
 * reading any answer, so a scan costs a handful of round trips however many windows exist.
 * scanTopLevels builds the TopLevel list that readClients then annotates index by index.
 * foreignDescendants walks below one top level to find what other processes draw inside it. Owners
 * come from X-Resource where the server has it, else from _NET_WM_PID.
 */
#include "platform/x11/x11_windows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/x11/property_values.h"
#include "platform/x11/xcb_reply.h"

namespace {

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

// Sends a GetProperty without waiting for the answer. longLength counts 32-bit units, so the
// default reads up to 4096 bytes, and delete is off, so the property stays on the window.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a,
                                      uint32_t longLength = 1024) {
  return xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength);
}

// Blocks for the answer to an askProperty cookie. The reply is empty when the server answered with
// an error, such as for a window destroyed meanwhile.
PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  return PropertyReply{xcb_get_property_reply(c, cookie, nullptr)};
}

// The value's format and bytes; nothing when the server gave no answer.
uint8_t formatOf(const PropertyReply& r) { return r ? r->format : 0; }
// The view points into the reply's own buffer, so it is valid only while `r` lives; every caller
// here decodes it at once.
PropertyBytes bytesOf(const PropertyReply& r) {
  if (!r) return {};
  return {static_cast<const uint8_t*>(xcb_get_property_value(r.get())),
          static_cast<size_t>(xcb_get_property_value_length(r.get()))};
}

// These wrappers hand the format and bytes to the decoders in property_values.h; an absent reply
// reaches them as format 0 with no bytes.
std::vector<uint32_t> words(const PropertyReply& r) {
  return propertyWords(formatOf(r), bytesOf(r));
}
std::string text(const PropertyReply& r) { return propertyText(formatOf(r), bytesOf(r)); }
std::optional<int32_t> netWmPid(const PropertyReply& r) {
  return netWmPidValue(formatOf(r), bytesOf(r));
}
std::optional<uint32_t> wmState(const PropertyReply& r) {
  return wmStateValue(formatOf(r), bytesOf(r));
}

// Asks X-Resource for the local process id of whichever client created `w`, with a single spec.
xcb_res_query_client_ids_cookie_t askClientPid(xcb_connection_t* c, xcb_window_t w) {
  xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(c, 1, &wanted);
}

// Scans the answer's values for one that carries the PID mask and at least four bytes. A zero, or
// a value above INT32_MAX, is skipped, so a reply with no usable value gives nothing.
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

// Window managers nest the client a level or two below the frame. All the
// frames are searched together, a level at a time, so the search costs a
// few round trips however many frames there are.
void findClientsBelow(X11Connection& x, std::vector<TopLevel*>& frames,
                      std::vector<std::optional<uint32_t>>& states,
                      std::vector<xcb_window_t>* read) {
  xcb_connection_t* c = x.get();
  struct Node {
    size_t frame;  // index into `frames`
    xcb_window_t window;
  };
  std::vector<Node> level;
  // Each frame starts as its own search node. `found` marks the frames whose client is already
  // known, so their remaining branches stop being searched.
  for (size_t i = 0; i < frames.size(); ++i) level.push_back({i, frames[i]->frame});
  std::vector<bool> found(frames.size(), false);
  // At most three levels below each frame are searched. A frame whose client lies deeper keeps
  // itself as client and its state stays empty.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    trees.reserve(level.size());
    // All tree queries of a level are sent before any reply is read, so each level costs one round
    // trip.
    for (const Node& n : level) trees.push_back(xcb_query_tree(c, n.window));
    std::vector<Node> next;
    for (size_t i = 0; i < level.size(); ++i) {
      XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, trees[i], nullptr)};
      if (!t) continue;
      xcb_window_t* kids = xcb_query_tree_children(t.get());
      for (int k = 0; k < xcb_query_tree_children_length(t.get()); ++k)
        next.push_back({level[i].frame, kids[k]});
    }
    std::vector<xcb_get_property_cookie_t> asked;
    asked.reserve(next.size());
    for (const Node& n : next) {
      // WM_STATE marks a client window. Two units cover its state word and its icon word.
      asked.push_back(askProperty(c, n.window, x.atoms().wmState, 2));
      // Every child examined is reported to `read`, including those under frames found at this
      // level, so a watcher sees each window the scan depended on.
      if (read) read->push_back(n.window);
    }
    std::vector<Node> deeper;
    for (size_t i = 0; i < next.size(); ++i) {
      std::optional<uint32_t> s = wmState(takeProperty(c, asked[i]));
      size_t f = next[i].frame;
      // The first child listed at this level that carries WM_STATE wins for its frame; later
      // matches are ignored.
      if (s && !found[f]) {
        found[f] = true;
        frames[f]->client = next[i].window;
        states[f] = s;
      }
    }
    // Only nodes of frames still without a client descend, so the rest of a found frame's subtree
    // is dropped.
    for (const Node& n : next)
      if (!found[n.frame]) deeper.push_back(n);
    level = std::move(deeper);
  }
}

}  // namespace

std::optional<xcb_window_t> windowManagerCheck(X11Connection& x, std::vector<xcb_window_t>* read) {
  xcb_connection_t* c = x.get();
  xcb_atom_t check = x.atoms().netSupportingWmCheck;
  // One unit is enough for the window id that root's _NET_SUPPORTING_WM_CHECK names.
  std::vector<uint32_t> v = words(takeProperty(c, askProperty(c, x.root(), check, 1)));
  if (v.empty() || v[0] == 0) return std::nullopt;
  // A window manager that died leaves the root's property behind; only its
  // live check window, naming itself, shows that it still runs.
  PropertyReply named = takeProperty(c, askProperty(c, v[0], check, 1));
  if (!named) return std::nullopt;  // no such window
  // The check window is reported to `read` once it is known to exist, even if it then fails to
  // name itself.
  if (read) read->push_back(v[0]);
  std::vector<uint32_t> self = words(named);
  if (self.empty() || self[0] != v[0]) return std::nullopt;
  return v[0];
}

bool windowManagerRunning(X11Connection& x) { return windowManagerCheck(x).has_value(); }

std::optional<std::string> windowManagerName(X11Connection& x) {
  std::optional<xcb_window_t> check = windowManagerCheck(x);
  if (!check) return std::nullopt;
  xcb_connection_t* c = x.get();
  static constexpr char kName[] = "_NET_WM_NAME";
  // only_if_exists is set, so an atom that was never interned comes back as NONE. The name is then
  // taken as absent, and the atom is not created.
  XcbReply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, sizeof(kName) - 1, kName), nullptr)};
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  // Up to 64 units (256 bytes) of the name are read; empty text counts as no name.
  std::string name = text(takeProperty(c, askProperty(c, *check, atom->atom, 64)));
  if (name.empty()) return std::nullopt;
  return name;
}

// Reads at most 32 units of any property as words. A missing window or property gives an empty
// vector.
std::vector<uint32_t> windowWords(X11Connection& x, xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* c = x.get();
  return words(takeProperty(c, askProperty(c, window, property, 32)));
}

// Every question is sent before any answer is read, and the result lines up with `windows` index
// by index. An entry is empty where the window has no readable state.
std::vector<std::optional<uint32_t>> wmStates(X11Connection& x,
                                              const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = x.get();
  std::vector<xcb_get_property_cookie_t> asked;
  asked.reserve(windows.size());
  for (xcb_window_t w : windows) asked.push_back(askProperty(c, w, x.atoms().wmState, 2));
  std::vector<std::optional<uint32_t>> states;
  states.reserve(windows.size());
  for (auto& k : asked) states.push_back(wmState(takeProperty(c, k)));
  return states;
}

// Runs the batched search with a single frame. Only descendants are examined, never the frame
// itself, so a window that is its own client gives nothing.
std::optional<xcb_window_t> clientOfFrame(X11Connection& x, xcb_window_t frame) {
  TopLevel top;
  top.frame = top.client = frame;
  std::vector<TopLevel*> frames{&top};
  std::vector<std::optional<uint32_t>> states(1);
  findClientsBelow(x, frames, states, nullptr);
  if (!states[0]) return std::nullopt;
  return top.client;
}

std::optional<std::vector<TopLevel>> scanTopLevels(X11Connection& x, bool viewableOnly,
                                                   std::vector<xcb_window_t>* read) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr)};
  if (!tree) return std::nullopt;
  // Whether a live window manager runs decides, further down, whether mapped windows without
  // WM_STATE count as managed.
  bool wm = windowManagerCheck(x, read).has_value();
  xcb_window_t* kids = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());
  if (read) read->insert(read->end(), kids, kids + count);

  // Every request for every window is sent before the first answer is
  // read: the scan costs a few round trips, not a few per window. The
  // attributes come first, so that nothing more is asked about a window
  // that is left out, nor a menu's WM_STATE, which only clients have.
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  attributes.reserve(count);
  for (int i = 0; i < count; ++i) attributes.push_back(xcb_get_window_attributes(c, kids[i]));
  std::vector<TopLevel> result;
  result.reserve(count);
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
    if (!a) continue;  // destroyed meanwhile
    TopLevel top;
    top.frame = kids[i];
    top.client = kids[i];
    top.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    top.overrideRedirect = a->override_redirect;
    if (viewableOnly && !top.viewable) continue;
    // Invisible, but it takes the clicks in its area: the hit check must see it.
    top.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    result.push_back(top);
  }

  struct Pending {
    xcb_get_geometry_cookie_t geometry;
    std::optional<xcb_get_property_cookie_t> state;
  };
  std::vector<Pending> pending;
  pending.reserve(result.size());
  for (const TopLevel& top : result) {
    Pending p{xcb_get_geometry(c, top.frame), std::nullopt};
    if (!top.overrideRedirect) p.state = askProperty(c, top.frame, x.atoms().wmState, 2);
    pending.push_back(p);
  }
  std::vector<std::optional<uint32_t>> states;
  states.reserve(result.size());
  for (size_t i = 0; i < result.size(); ++i) {
    TopLevel& top = result[i];
    XcbReply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, pending[i].geometry, nullptr)};
    // A window whose geometry cannot be read keeps its bounds unset, and foreignDescendants then
    // gives nothing for it.
    if (g) {
      top.border = g->border_width;
      // X places a window's origin at the outer corner of its border, and its width and height
      // exclude the border on both sides. For example, a 100x50 window at (10,20) with a 2-pixel
      // border gives a 104x54 rect at (10,20).
      double border = 2.0 * g->border_width;
      top.bounds = Rect{static_cast<double>(g->x), static_cast<double>(g->y), g->width + border,
                        g->height + border};
    }
    states.push_back(pending[i].state ? wmState(takeProperty(c, *pending[i].state)) : std::nullopt);
  }

  std::vector<TopLevel*> frames;
  std::vector<std::optional<uint32_t>> found;
  // Top levels that have no WM_STATE of their own and are not override-redirect are treated as
  // frames and searched together. `found` lines up with `frames`, and the loop after the search
  // tests the same condition, using f to put each answer back at its index.
  for (size_t i = 0; i < result.size(); ++i)
    if (!states[i] && !result[i].overrideRedirect) frames.push_back(&result[i]);
  found.resize(frames.size());
  findClientsBelow(x, frames, found, read);
  for (size_t i = 0, f = 0; i < result.size(); ++i)
    if (!states[i] && !result[i].overrideRedirect) states[i] = found[f++];

  for (size_t i = 0; i < result.size(); ++i) {
    TopLevel& top = result[i];
    if (states[i]) {
      // Of the WM_STATE values, 1 (normal) and 3 (iconic) count as managed; 0 (withdrawn) and any
      // other value leave the window unmanaged.
      top.managed = *states[i] == 1 || *states[i] == 3;
      top.iconic = *states[i] == 3;
    }
    // Without a window manager nobody sets WM_STATE: every mapped ordinary
    // window is an application window.
    if (!wm && !top.managed && !top.overrideRedirect && top.viewable) top.managed = true;
  }
  return result;
}

// For example, with a mask of 0x001fffff, window 0x04a00012 gives base 0x04a00000, which every
// resource of that client shares.
uint32_t clientBase(const X11Connection& x, uint32_t xid) {
  // Every resource a client creates carries the client's base in the bits
  // outside the id mask; the server hands each client the same mask.
  return xid & ~xcb_get_setup(x.get())->resource_id_mask;
}

std::map<uint32_t, int32_t> clientPids(X11Connection& x, const std::vector<xcb_window_t>& windows) {
  std::map<uint32_t, int32_t> pids;
  // Without the X-Resource extension the map stays empty, and callers fall back to _NET_WM_PID.
  if (!x.res()) return pids;
  xcb_connection_t* c = x.get();
  // One question per client, not per window: asked about any of its windows,
  // the server answers for the client that created it.
  std::map<uint32_t, xcb_res_query_client_ids_cookie_t> asked;
  for (xcb_window_t w : windows) {
    uint32_t base = clientBase(x, w);
    if (!asked.count(base)) asked.emplace(base, askClientPid(c, w));
  }
  for (auto& [base, cookie] : asked)
    if (std::optional<int32_t> pid = takeClientPid(c, cookie)) pids.emplace(base, *pid);
  return pids;
}

std::vector<ClientInfo> readClients(X11Connection& x, const std::vector<TopLevel>& tops) {
  xcb_connection_t* c = x.get();
  const X11Connection::Atoms& at = x.atoms();
  // From here on the client window, not the frame, stands for each top level, and `result` keeps
  // the order of `tops`.
  std::vector<xcb_window_t> clients;
  clients.reserve(tops.size());
  for (const TopLevel& t : tops) clients.push_back(t.client);
  const std::map<uint32_t, int32_t> pids = clientPids(x, clients);

  // The owner of every window first: X-Resource per client, _NET_WM_PID
  // where the server cannot tell.
  std::vector<std::optional<xcb_get_property_cookie_t>> asked(tops.size());
  // _NET_WM_PID is asked only where X-Resource gave no pid for the client, so the two sources
  // never compete for one window.
  for (size_t i = 0; i < tops.size(); ++i)
    if (!pids.count(clientBase(x, clients[i])))
      asked[i] = askProperty(c, clients[i], at.netWmPid, 1);
  std::vector<ClientInfo> result(tops.size());
  std::set<int32_t> applications;
  for (size_t i = 0; i < tops.size(); ++i) {
    ClientInfo& info = result[i];
    if (auto known = pids.find(clientBase(x, clients[i])); known != pids.end())
      info.pid = known->second;
    // An empty or malformed property leaves the pid empty.
    if (asked[i]) info.pid = netWmPid(takeProperty(c, *asked[i]));
    // A pid becomes an application once any managed window has it. That lets its unmanaged
    // windows, such as menus, be read below.
    if (tops[i].managed && info.pid) applications.insert(*info.pid);
  }

  // Types and names matter for applications only: their windows, menus
  // included, are read; thousands of windows of a client without an
  // application window (say, a flood of override-redirect ones) cost
  // nothing more. (A desktop-type window of no application then stays in
  // the inventory: it covers, as any window would, only what lies below it.)
  struct Pending {
    xcb_get_property_cookie_t type, state, gtkId, kdeFile, wmClass;
  };
  std::vector<std::optional<Pending>> pending(tops.size());
  for (size_t i = 0; i < tops.size(); ++i) {
    // Windows that are neither managed nor share a pid with a managed window keep empty types and
    // names.
    if (!tops[i].managed && !(result[i].pid && applications.count(*result[i].pid))) continue;
    xcb_window_t w = clients[i];
    // 32 units cover the atom lists; 256 units (1024 bytes) cover the id strings and WM_CLASS.
    pending[i] =
        Pending{askProperty(c, w, at.netWmWindowType, 32), askProperty(c, w, at.netWmState, 32),
                askProperty(c, w, at.gtkApplicationId, 256),
                askProperty(c, w, at.kdeDesktopFile, 256), askProperty(c, w, at.wmClass, 256)};
  }
  for (size_t i = 0; i < tops.size(); ++i) {
    if (!pending[i]) continue;
    Pending& p = *pending[i];
    ClientInfo& info = result[i];
    // Every listed type is kept in order. Of _NET_WM_STATE, only the hidden flag is used.
    for (uint32_t a : words(takeProperty(c, p.type))) info.types.push_back(a);
    for (uint32_t a : words(takeProperty(c, p.state)))
      if (a == at.netWmStateHidden) info.hidden = true;
    info.gtkApplicationId = text(takeProperty(c, p.gtkId));
    info.kdeDesktopFile = text(takeProperty(c, p.kdeFile));
    PropertyReply wmClass = takeProperty(c, p.wmClass);
    WmClassNames names = wmClassNames(formatOf(wmClass), bytesOf(wmClass));
    info.wmInstance = std::move(names.instance);
    info.wmClass = std::move(names.className);
  }
  return result;
}

// Walks down from the frame one level at a time, keeping windows owned by `pid` or by the window
// manager's client. It returns the outer rects, in root coordinates, of the viewable drawing
// children owned by anyone else, and does not descend into those children.
std::optional<std::vector<Rect>> foreignDescendants(X11Connection& x, const TopLevel& top,
                                                    int32_t pid, WalkTrail* trail) {
  xcb_connection_t* c = x.get();
  // Every position is derived from the frame's bounds, so a frame without them gives nothing.
  if (!top.bounds) return std::nullopt;
  // A window manager's frame carries its own decorations around the client.
  std::optional<uint32_t> manager;
  // Only a reparented client sits in a separate frame. The manager owns that frame when its check
  // window shares the frame's client base.
  if (top.client != top.frame) {
    std::vector<xcb_window_t> named;
    std::optional<xcb_window_t> check = windowManagerCheck(x, &named);
    if (check && clientBase(x, *check) == clientBase(x, top.frame))
      manager = clientBase(x, top.frame);
    if (trail) {
      trail->askedManager = true;
      trail->managerLive = check.has_value();
      trail->managerNamed = named.empty() ? 0 : named.front();
    }
  }

  struct Node {
    xcb_window_t window;
    double x, y;  // the window's inside corner in root coordinates
  };
  // The frame's inside corner is its bounds origin moved in by its border: bounds at (10,20) with
  // border 2 give (12,22).
  std::vector<Node> level{
      {top.frame, top.bounds->minX() + top.border, top.bounds->minY() + top.border}};
  std::vector<Rect> foreign;
  std::map<uint32_t, int32_t> pids;
  for (int depth = 0; depth < 64; ++depth) {
    // An empty level means every kept window has been walked; the pids learned on the way go to
    // the trail.
    if (level.empty()) {
      if (trail) trail->pids = std::move(pids);
      return foreign;
    }
    if (trail)
      for (const Node& n : level) trail->own.push_back(n.window);
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const Node& n : level) trees.push_back(xcb_query_tree(c, n.window));
    std::vector<Node> kids;  // with their parent's corner until the geometry is known
    for (size_t i = 0; i < level.size(); ++i) {
      XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, trees[i], nullptr)};
      if (!t) continue;  // gone meanwhile: it draws nothing
      xcb_window_t* w = xcb_query_tree_children(t.get());
      for (int k = 0; k < xcb_query_tree_children_length(t.get()); ++k)
        kids.push_back({w[k], level[i].x, level[i].y});
    }
    struct Pending {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Pending> pending;
    std::vector<xcb_window_t> unknown;
    for (const Node& n : kids) {
      pending.push_back({xcb_get_window_attributes(c, n.window), xcb_get_geometry(c, n.window)});
      // Pids are asked only for client bases not yet known, in one batch per level, and merge
      // keeps the entries already held.
      if (!pids.count(clientBase(x, n.window))) unknown.push_back(n.window);
      if (trail) trail->clients.emplace(clientBase(x, n.window), n.window);
    }
    pids.merge(clientPids(x, unknown));
    std::vector<Node> next;
    for (size_t i = 0; i < kids.size(); ++i) {
      XcbReply<xcb_get_window_attributes_reply_t> a{
          xcb_get_window_attributes_reply(c, pending[i].attributes, nullptr)};
      XcbReply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, pending[i].geometry, nullptr)};
      // Children that are vanished, not viewable, or input-only draw nothing, so they are neither
      // counted nor descended.
      if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;  // draws nothing
      const uint32_t base = clientBase(x, kids[i].window);
      std::optional<int32_t> owner;
      if (auto it = pids.find(base); it != pids.end()) owner = it->second;
      // A child's geometry is relative to its parent's inside corner. For example, under a corner
      // at (12,22), a child at (5,5) with border 1 has its outer corner at (17,27) and its inside
      // corner at (18,28).
      const double left = kids[i].x + g->x, topEdge = kids[i].y + g->y;
      // A window whose owner cannot be found has an empty owner, which never equals `pid`, so
      // unless the manager's client made it, it counts as foreign.
      if (owner == pid || base == manager) {
        next.push_back({kids[i].window, left + g->border_width, topEdge + g->border_width});
      } else {
        foreign.push_back(
            {left, topEdge, g->width + 2.0 * g->border_width, g->height + 2.0 * g->border_width});
      }
    }
    level = std::move(next);
  }
  return std::nullopt;  // nested beyond any real application
}

std::optional<int32_t> windowPid(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  // Both questions are sent before either answer is read. The X-Resource pid wins, and _NET_WM_PID
  // serves only when the server cannot tell.
  xcb_get_property_cookie_t net = askProperty(c, window, x.atoms().netWmPid, 1);
  std::optional<int32_t> pid;
  if (x.res()) pid = takeClientPid(c, askClientPid(c, window));
  std::optional<int32_t> fallback = netWmPid(takeProperty(c, net));
  return pid ? pid : fallback;
}

std::optional<int32_t> serverKnownPid(X11Connection& x, xcb_window_t window) {
  // Only the server's own answer: without X-Resource this gives nothing and never falls back to
  // _NET_WM_PID.
  if (!x.res()) return std::nullopt;
  return takeClientPid(x.get(), askClientPid(x.get(), window));
}

std::optional<xcb_window_t> topLevelOf(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  // Climbs parents until it reaches a window whose parent is root, for up to 64 levels. Root
  // itself, a vanished window, or a deeper chain gives nothing.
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
  // A window with no _NET_WM_WINDOW_TYPE counts as regular. Otherwise one normal or dialog entry
  // in its list suffices, whatever else the list holds.
  if (info.types.empty()) return true;
  for (xcb_atom_t t : info.types)
    if (t == x.atoms().netWmWindowTypeNormal || t == x.atoms().netWmWindowTypeDialog) return true;
  return false;
}
