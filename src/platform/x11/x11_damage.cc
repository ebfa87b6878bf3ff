#include "platform/x11/x11_damage.h"

#include <algorithm>
#include <unordered_set>

#include "platform/x11/x11_structure_event.h"
#include "platform/x11/xcb_reply.h"

std::optional<DamageExtension> damageExtension(xcb_connection_t* c) {
  if (!c || xcb_connection_has_error(c)) return std::nullopt;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
  if (!extension || !extension->present) return std::nullopt;
  XcbReply<xcb_damage_query_version_reply_t> version{xcb_damage_query_version_reply(
      c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr)};
  if (!version) return std::nullopt;
  return DamageExtension{extension->first_event, extension->major_opcode};
}

DamageWatch::DamageWatch(X11Connection& x) : x_(x) {}

bool DamageWatch::setUp() {
  if (tried_) return available_;
  tried_ = true;
  const std::optional<DamageExtension> extension = damageExtension(x_.get());
  if (!extension) return false;
  firstEvent_ = extension->firstEvent;
  majorOpcode_ = extension->majorOpcode;
  available_ = true;
  listening_ = x_.listen([this](const xcb_generic_event_t& e) { see(e); });
  return true;
}

DamageWatch::~DamageWatch() {
  if (!available_) return;
  x_.unlisten(listening_);
  xcb_connection_t* c = x_.get();
  if (!c || xcb_connection_has_error(c)) return;
  for (const auto& [window, w] : watched_) xcb_damage_destroy(c, w.damage);
  xcb_flush(c);
}

void DamageWatch::restart(const std::vector<xcb_window_t>& windows) {
  if (!setUp()) return;
  xcb_connection_t* c = x_.get();
  const std::unordered_set<xcb_window_t> wanted(windows.begin(), windows.end());
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    xcb_damage_destroy(c, it->second.damage);
    it = watched_.erase(it);
  }
  for (xcb_window_t window : windows) {
    auto [it, added] = watched_.try_emplace(window);
    if (added) {
      // One event when the first drawing comes after a clean state; the
      // next only once we have cleaned it again.
      it->second.damage = xcb_generate_id(c);
      xcb_damage_create(c, it->second.damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    xcb_damage_subtract(c, it->second.damage, XCB_NONE, XCB_NONE);
    it->second.drawn = true;  // until `clean`, after the events before now are in
  }
}

void DamageWatch::clean(const std::vector<xcb_window_t>& windows) {
  for (xcb_window_t window : windows)
    if (auto it = watched_.find(window); it != watched_.end()) it->second.drawn = false;
}

bool DamageWatch::untouched(const std::vector<xcb_window_t>& windows) const {
  if (!available_ || windows.empty()) return false;
  return std::all_of(windows.begin(), windows.end(), [&](xcb_window_t window) {
    auto it = watched_.find(window);
    return it != watched_.end() && !it->second.drawn;
  });
}

void DamageWatch::see(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7f;
  if (type == 0) {
    // A request of ours failed; when it was one of the watch's (the
    // window went away before it was watched, say), nothing it watches
    // can be trusted.
    const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
    if (error.major_code == majorOpcode_)
      for (auto& [window, w] : watched_) w.drawn = true;
    return;
  }
  if (type == firstEvent_ + XCB_DAMAGE_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    if (auto it = watched_.find(e.drawable); it != watched_.end()) it->second.drawn = true;
    return;
  }
  // Mapped again, moved, resized, gone: the window's pixels may be others
  // now even where nothing was drawn.
  switch (type) {
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
      if (auto it = watched_.find(structureEvent(event).window); it != watched_.end())
        it->second.drawn = true;
      return;
    case XCB_DESTROY_NOTIFY: forget(structureEvent(event).window); return;
    default: return;
  }
}

// A destroyed window takes its damage object with it.
void DamageWatch::forget(xcb_window_t window) { watched_.erase(window); }
