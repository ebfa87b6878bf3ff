#include "platform/x11/x11_foreign_changes.h"

#include <algorithm>

#include "platform/x11/x11_window_cache.h"
#include "platform/x11/xcb_reply.h"

namespace {

Rect sized(int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t border) {
  return Rect{double(x), double(y), w + 2.0 * border, h + 2.0 * border};
}

}  // namespace

ForeignChanges::ForeignChanges(X11Connection& x)
    : x_(x), listening_(x_.listen([this](const xcb_generic_event_t& e) { see(e); })) {}

ForeignChanges::~ForeignChanges() { x_.unlisten(listening_); }

void ForeignChanges::watch(xcb_window_t frame, const std::vector<xcb_window_t>& own) {
  Watched& w = frames_[frame];
  for (xcb_window_t window : own) {
    w.ownClients.insert(clientBase(x_, window));
    if (frameOf_.emplace(window, frame).second)
      xcb_change_window_attributes(x_.get(), window, XCB_CW_EVENT_MASK, &kWatchedWindowEvents);
  }
  // What happened in these windows before anyone captured them.
  std::erase_if(unclaimed_, [&](const Change& c) {
    auto it = frameOf_.find(c.parent);
    if (it == frameOf_.end() || it->second != frame) return false;
    if (!w.ownClients.contains(clientBase(x_, c.window))) add(w, c);
    return true;
  });
}

void ForeignChanges::add(Watched& w, const Change& change) {
  w.last = std::max(w.last, change.at);
  if (w.changes.size() >= kMaxChanges)
    w.overflow = true;
  else
    w.changes.push_back(change);
}

void ForeignChanges::see(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
      note(e.parent, e.window, sized(e.x, e.y, e.width, e.height, e.border_width));
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt);
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      note(e.event, e.window, sized(e.x, e.y, e.width, e.height, e.border_width));
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      // Into a watched window or out of one: either way its pixels may be
      // left behind or drawn in.
      const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      note(e.event, e.window, std::nullopt);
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

void ForeignChanges::note(xcb_window_t parent, xcb_window_t window, std::optional<Rect> where) {
  if (parent == window) return;     // about a watched window itself, not a child of it
  if (parent == x_.root()) return;  // a top-level: it is never drawn into another
  const Change change{parent, window, where, std::chrono::steady_clock::now()};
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

std::vector<Rect> ForeignChanges::takeAreas(const TopLevel& top) {
  std::vector<Rect> areas;
  auto watched = frames_.find(top.frame);
  if (watched == frames_.end() || !top.bounds) return areas;
  Watched& w = watched->second;
  const Rect whole = *top.bounds;
  if (w.overflow) areas.push_back(whole);
  for (const Change& change : w.changes) addAreas(change, whole, areas);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w.changes, [&](const Change& c) { return now - c.at >= kKept; });
  if (w.changes.empty()) w.overflow = false;
  return areas;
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
  XcbReply<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(c, xcb_query_tree(c, change.window), nullptr)};
  XcbReply<xcb_get_geometry_reply_t> now{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, change.window), nullptr)};
  if (tree && now && tree->parent == change.parent) {
    add(sized(now->x, now->y, now->width, now->height, now->border_width));
  } else if (!change.where) {
    XcbReply<xcb_get_geometry_reply_t> parent{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, change.parent), nullptr)};
    if (!parent)
      out.push_back(whole);
    else
      add(Rect{0, 0, double(parent->width), double(parent->height)});
  }
}
