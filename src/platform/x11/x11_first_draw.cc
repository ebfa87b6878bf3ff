#include "platform/x11/x11_first_draw.h"

#include "platform/x11/x11_damage.h"
#include "platform/x11/xcb_reply.h"

bool FirstDrawWatch::mark(std::set<xcb_window_t> present) {
  end();
  xcb_connection_t* c = x_.get();
  // Asked once per connection: a mark is made before every action.
  if (!extensionAsked_) {
    extensionAsked_ = true;
    if (const std::optional<DamageExtension> extension = damageExtension(c))
      firstEvent_ = extension->firstEvent;
  }
  if (!firstEvent_) return false;
  // Whatever the server said before the mark belongs before it.
  x_.drain();
  present_ = std::move(present);
  stream_.clear();
  overflowed_ = false;
  damage_ = xcb_generate_id(c);
  xcb_damage_create(c, damage_, x_.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  listening_ = x_.listen([this](const xcb_generic_event_t& e) { see(e); });
  xcb_flush(c);
  return true;
}

void FirstDrawWatch::end() {
  if (!damage_) return;
  x_.unlisten(listening_);
  xcb_connection_t* c = x_.get();
  if (c && !xcb_connection_has_error(c)) {
    xcb_damage_destroy(c, damage_);
    xcb_flush(c);
  }
  damage_ = 0;
  present_.clear();
  stream_.clear();
  stream_.shrink_to_fit();
}

void FirstDrawWatch::see(const xcb_generic_event_t& event) {
  if (overflowed_) return;
  if (stream_.size() >= kMaxEntries) {
    overflowed_ = true;
    stream_.clear();
    return;
  }
  const uint8_t type = event.response_type & 0x7f;
  if (type == XCB_MAP_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
    if (e.event == x_.root()) stream_.push_back({e.window, {}});
  } else if (type == firstEvent_ + XCB_DAMAGE_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    if (e.damage == damage_) stream_.push_back({0, e.area});
  }
}

std::optional<bool> FirstDrawWatch::drawnSinceMapped(xcb_window_t top, const Rect& area) const {
  if (overflowed_) return std::nullopt;
  bool mapped = false;
  for (const Entry& e : stream_) {
    if (e.mapped) {
      mapped = mapped || e.mapped == top;
      continue;
    }
    if (!mapped) continue;
    // A window's own drawing is clipped to it: a drawing reaching beyond
    // its area is another's (the frame's background, painted when the
    // frame is mapped before the window inside it).
    const bool inside = e.area.width > 0 && e.area.height > 0 && e.area.x >= area.minX() &&
                        e.area.y >= area.minY() && e.area.x + e.area.width <= area.maxX() &&
                        e.area.y + e.area.height <= area.maxY();
    if (inside) return true;
  }
  if (!mapped) return std::nullopt;
  return false;
}

std::optional<Rect> clientArea(X11Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  auto geometryCookie = xcb_get_geometry(c, window);
  auto placeCookie = xcb_translate_coordinates(c, window, x.root(), 0, 0);
  XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, geometryCookie, nullptr)};
  XcbReply<xcb_translate_coordinates_reply_t> place{
      xcb_translate_coordinates_reply(c, placeCookie, nullptr)};
  if (!geometry || !place) return std::nullopt;
  return Rect{static_cast<double>(place->dst_x), static_cast<double>(place->dst_y),
              static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
}
