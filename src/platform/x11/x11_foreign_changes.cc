#include "platform/x11/x11_foreign_changes.h"

#include <algorithm>

#include "platform/x11/x11_damage.h"
#include "platform/x11/x11_structure_event.h"
#include "platform/x11/x11_window_cache.h"
#include "platform/x11/xcb_reply.h"

namespace {

Rect sized(int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t border) {
  return Rect{double(x), double(y), w + 2.0 * border, h + 2.0 * border};
}

// The parts of `pieces` outside `drawn`.
std::vector<Rect> cut(const std::vector<Rect>& pieces, const Rect& drawn) {
  std::vector<Rect> out;
  for (const Rect& a : pieces) {
    const double x0 = std::max(a.minX(), drawn.minX()), x1 = std::min(a.maxX(), drawn.maxX());
    const double y0 = std::max(a.minY(), drawn.minY()), y1 = std::min(a.maxY(), drawn.maxY());
    if (x0 >= x1 || y0 >= y1) {
      out.push_back(a);
      continue;
    }
    if (a.minY() < y0) out.push_back(Rect{a.minX(), a.minY(), a.w(), y0 - a.minY()});
    if (y1 < a.maxY()) out.push_back(Rect{a.minX(), y1, a.w(), a.maxY() - y1});
    if (a.minX() < x0) out.push_back(Rect{a.minX(), y0, x0 - a.minX(), y1 - y0});
    if (x1 < a.maxX()) out.push_back(Rect{x1, y0, a.maxX() - x1, y1 - y0});
  }
  return out;
}

Rect boxAround(const std::vector<Rect>& pieces) {
  double x0 = pieces.front().minX(), y0 = pieces.front().minY();
  double x1 = pieces.front().maxX(), y1 = pieces.front().maxY();
  for (const Rect& r : pieces) {
    x0 = std::min(x0, r.minX()), y0 = std::min(y0, r.minY());
    x1 = std::max(x1, r.maxX()), y1 = std::max(y1, r.maxY());
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

ForeignChanges::ForeignChanges(X11Connection& x)
    : x_(x), listening_(x_.listen([this](const xcb_generic_event_t& e) { see(e); })) {}

ForeignChanges::~ForeignChanges() { x_.unlisten(listening_); }

void ForeignChanges::watch(xcb_window_t frame, const std::vector<xcb_window_t>& own) {
  Watched& w = frames_[frame];
  std::vector<xcb_window_t> fresh;
  for (xcb_window_t window : own) {
    w.ownClients.insert(clientBase(x_, window));
    if (frameOf_.emplace(window, frame).second) {
      xcb_change_window_attributes(x_.get(), window, XCB_CW_EVENT_MASK, &kWatchedWindowEvents);
      fresh.push_back(window);
    }
  }
  // Where the foreign windows in them are, read after their events were
  // asked for: a move heard from now on can tell where it left.
  placeChildren(fresh, w);
  // What happened in these windows before anyone captured them.
  std::erase_if(unclaimed_, [&](const Change& c) {
    auto it = frameOf_.find(c.parent);
    if (it == frameOf_.end() || it->second != frame) return false;
    if (!w.ownClients.contains(clientBase(x_, c.window))) add(w, c);
    return true;
  });
}

void ForeignChanges::add(Watched& w, Change change) {
  w.last = std::max(w.last, change.at);
  change.drawnFrom = w.drawn.size();
  change.placed = false;
  if (w.changes.size() >= kMaxChanges)
    w.overflow = true;
  else
    w.changes.push_back(change);
}

void ForeignChanges::see(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7f;
  if (damageEvent_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    drawnOver(e.drawable, e.damage, Rect{double(e.area.x), double(e.area.y), double(e.area.width),
                               double(e.area.height)});
    return;
  }
  switch (type) {
    case XCB_CREATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
      const Rect r = sized(e.x, e.y, e.width, e.height, e.border_width);
      note(e.parent, e.window, r, moved(e.parent, e.window, r));
      break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
      // Shown, hidden, raised or lowered where it was.
      const xcb_destroy_notify_event_t& e = structureEvent(event);
      note(e.event, e.window, std::nullopt, lastPlace(e.event, e.window));
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      const Rect r = sized(e.x, e.y, e.width, e.height, e.border_width);
      note(e.event, e.window, r, moved(e.event, e.window, r));
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      // Into a watched window or out of one: either way its pixels may be
      // left behind or drawn in.
      const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt, moved(e.event, e.window, std::nullopt));
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt, moved(e.event, e.window, std::nullopt));
      if (e.event == e.window) {
        if (auto it = frameOf_.find(e.window); it != frameOf_.end()) {
          if (it->second == e.window) frames_.erase(e.window);
          frameOf_.erase(it);
        }
      }
      break;
    }
    default: break;
  }
}

std::optional<Rect> ForeignChanges::lastPlace(xcb_window_t parent, xcb_window_t window) const {
  auto it = places_.find(window);
  if (it == places_.end() || it->second.parent != parent) return std::nullopt;
  return it->second.where;
}

std::optional<Rect> ForeignChanges::moved(xcb_window_t parent, xcb_window_t window,
                                          std::optional<Rect> where) {
  std::optional<Rect> was = lastPlace(parent, window);
  // Root's children are told of by root's events; only what is inside a
  // watched window is drawn into it.
  if (parent == x_.root() || parent == window) return was;
  if (where)
    places_.insert_or_assign(window, Place{parent, *where});
  else if (was)
    places_.erase(window);
  return was;
}

void ForeignChanges::placeChildren(const std::vector<xcb_window_t>& windows, const Watched& w) {
  xcb_connection_t* c = x_.get();
  std::vector<xcb_query_tree_cookie_t> trees;
  for (xcb_window_t window : windows) trees.push_back(xcb_query_tree(c, window));
  struct Child {
    xcb_window_t parent, window;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Child> children;
  for (size_t i = 0; i < windows.size(); ++i) {
    XcbReply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, trees[i], nullptr)};
    if (!tree) continue;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int k = 0; k < xcb_query_tree_children_length(tree.get()); ++k)
      if (!w.ownClients.contains(clientBase(x_, kids[k])))
        children.push_back({windows[i], kids[k], xcb_get_geometry(c, kids[k])});
  }
  for (const Child& child : children) {
    XcbReply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, child.geometry, nullptr)};
    if (g && !places_.contains(child.window))
      places_.emplace(child.window, Place{child.parent, sized(g->x, g->y, g->width, g->height,
                                                              g->border_width)});
  }
}

void ForeignChanges::note(xcb_window_t parent, xcb_window_t window, std::optional<Rect> where,
                          std::optional<Rect> was) {
  if (parent == window) return;  // about a watched window itself, not a child of it
  if (parent == x_.root()) {
    // A top-level is never drawn into another; it may take a press.
    noteOnRoot(window, where);
    return;
  }
  Change change{parent, window, where, std::chrono::steady_clock::now(), was};
  auto frame = frameOf_.find(parent);
  auto watched = frame == frameOf_.end() ? frames_.end() : frames_.find(frame->second);
  if (watched == frames_.end()) {
    if (unclaimed_.size() >= kMaxUnclaimed) unclaimed_.pop_front();
    unclaimed_.push_back(change);
    return;
  }
  Watched& w = watched->second;
  if (!w.ownClients.contains(clientBase(x_, window))) add(w, change);
}

void ForeignChanges::noteOnRoot(xcb_window_t window, std::optional<Rect> where) {
  const auto now = std::chrono::steady_clock::now();
  // Only a press handed on after our step asks, within a second or so of it.
  while (!onRoot_.empty() && now - onRoot_.front().at > 4 * kKept) onRoot_.pop_front();
  if (onRoot_.size() >= kMaxOnRoot) {
    rootDropped_ = std::max(rootDropped_, onRoot_.front().at);
    onRoot_.pop_front();
  }
  onRoot_.push_back(Change{x_.root(), window, where, now});
}

std::vector<Rect> ForeignChanges::takeAreas(const TopLevel& top, bool foreignInside) {
  std::vector<Rect> areas;
  auto watched = frames_.find(top.frame);
  if (watched == frames_.end() || !top.bounds) return areas;
  Watched& w = watched->second;
  const Rect whole = *top.bounds;
  const double ox = whole.minX() + top.border, oy = whole.minY() + top.border;
  if (w.overflow) {
    areas.push_back(whole);
    // Too many to tell apart: the whole window waits for its repaint.
    w.stale = {Rect{-top.border, -top.border, whole.w(), whole.h()}};
  }
  for (Change& change : w.changes) {
    const size_t first = areas.size();
    addAreas(change, whole, areas);
    if (change.placed) continue;
    // What was drawn over since the change no longer shows what it left.
    std::vector<Rect> left;
    for (size_t i = first; i < areas.size(); ++i)
      left.push_back(Rect{areas[i].minX() - ox, areas[i].minY() - oy, areas[i].w(), areas[i].h()});
    for (size_t d = change.drawnFrom; d < w.drawn.size(); ++d) left = cut(left, w.drawn[d]);
    for (const Rect& r : left)
      if (std::find(w.stale.begin(), w.stale.end(), r) == w.stale.end()) w.stale.push_back(r);
    change.placed = true;
  }
  w.drawn.clear();
  if (w.stale.size() > kMaxStale) w.stale = {boxAround(w.stale)};
  for (const Rect& r : w.stale) areas.push_back(Rect{r.minX() + ox, r.minY() + oy, r.w(), r.h()});
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w.changes, [&](const Change& c) { return now - c.at >= kKept; });
  if (w.changes.empty()) w.overflow = false;
  followDrawing(top.frame, w, foreignInside || !w.changes.empty() || !w.stale.empty());
  return areas;
}

void ForeignChanges::drawnOver(xcb_window_t frame, xcb_damage_damage_t damage, const Rect& area) {
  auto watched = frames_.find(frame);
  // Only our own reports give each drawing's rectangle; the capture's
  // watch on the same window reports at another level.
  if (watched == frames_.end() || watched->second.damage != damage) return;
  Watched& w = watched->second;
  if (!w.stale.empty()) w.stale = cut(w.stale, area);
  const bool unplaced =
      std::any_of(w.changes.begin(), w.changes.end(), [](const Change& c) { return !c.placed; });
  if (unplaced && w.drawn.size() < kMaxDrawn) w.drawn.push_back(area);
}

bool ForeignChanges::damageReady() {
  if (damageTried_) return damageEvent_ != 0;
  damageTried_ = true;
  if (const std::optional<DamageExtension> extension = damageExtension(x_.get()))
    damageEvent_ = extension->firstEvent;
  return damageEvent_ != 0;
}

void ForeignChanges::followDrawing(xcb_window_t frame, Watched& w, bool needed) {
  xcb_connection_t* c = x_.get();
  if (!needed) {
    if (w.damage) xcb_damage_destroy(c, w.damage);
    w.damage = 0;
    return;
  }
  if (w.damage || !damageReady()) return;
  // Every drawing, each with its rectangle: what was left is painted out
  // until drawn over, and a drawing is only heard of once at a lower level.
  w.damage = xcb_generate_id(c);
  xcb_damage_create(c, w.damage, frame, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
}

bool ForeignChanges::touched(xcb_window_t frame, int16_t px, int16_t py,
                             std::chrono::steady_clock::time_point since) {
  auto watched = frames_.find(frame);
  if (watched == frames_.end()) return false;
  const Watched& w = watched->second;
  if (w.last < since) return false;
  if (w.overflow) return true;
  // The top-level holds the pixel: where the whole of it counts, so does
  // the pixel.
  const Point pixel{px + 0.5, py + 0.5};
  for (const Change& change : w.changes) {
    if (change.at < since) continue;
    std::vector<Rect> areas;
    addAreas(change, Rect::infinite(), areas);
    for (const Rect& r : areas)
      if (r.contains(pixel)) return true;
  }
  return false;
}

bool ForeignChanges::coveredOnRoot(xcb_window_t frame, int16_t px, int16_t py,
                                   std::chrono::steady_clock::time_point since) {
  if (rootDropped_ >= since) return true;
  auto watched = frames_.find(frame);
  const Point pixel{px + 0.5, py + 0.5};
  for (const Change& change : onRoot_) {
    if (change.at < since || change.window == frame) continue;
    if (watched != frames_.end() &&
        watched->second.ownClients.contains(clientBase(x_, change.window)))
      continue;
    std::vector<Rect> areas;
    addAreas(change, Rect::infinite(), areas);
    for (const Rect& r : areas)
      if (r.contains(pixel)) return true;
  }
  return false;
}

// Where the event said the window was, and where it is now if it is still
// in that parent; the whole parent when neither can be told, and the whole
// top-level when not even the parent can.
void ForeignChanges::addAreas(const Change& change, const Rect& whole, std::vector<Rect>& out) {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, change.parent, x_.root(), 0, 0), nullptr)};
  if (!origin) {
    out.push_back(whole);
    return;
  }
  auto add = [&](const Rect& r) {
    out.push_back(Rect{r.minX() + origin->dst_x, r.minY() + origin->dst_y, r.w(), r.h()});
  };
  if (change.where) add(*change.where);
  if (change.was) add(*change.was);
  XcbReply<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(c, xcb_query_tree(c, change.window), nullptr)};
  XcbReply<xcb_get_geometry_reply_t> now{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, change.window), nullptr)};
  if (tree && now && tree->parent == change.parent) {
    const Rect here = sized(now->x, now->y, now->width, now->height, now->border_width);
    add(here);
    // Read after every event up to now: where a later move leaves from.
    if (change.parent != x_.root())
      places_.insert_or_assign(change.window, Place{change.parent, here});
  } else if (!change.where) {
    XcbReply<xcb_get_geometry_reply_t> parent{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, change.parent), nullptr)};
    if (!parent)
      out.push_back(whole);
    else
      add(Rect{0, 0, double(parent->width), double(parent->height)});
  }
}
