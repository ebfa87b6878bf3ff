#include "platform/x11/x11_foreign_walk.h"

#include <functional>

#include "platform/x11/x11_structure_event.h"
#include "platform/x11/x11_window_cache.h"

namespace {

constexpr uint8_t kBadWindow = 3;

}  // namespace

ForeignWalks::ForeignWalks(X11Connection& x)
    : x_(x), listening_(x_.listen([this](const xcb_generic_event_t& e) { see(e); })) {}

ForeignWalks::~ForeignWalks() { x_.unlisten(listening_); }

std::optional<std::vector<Rect>> ForeignWalks::walk(const TopLevel& top, int32_t pid,
                                                    std::vector<xcb_window_t>& own) {
  if (auto it = kept_.find(top.frame); it != kept_.end()) {
    const Kept& k = it->second;
    if (k.top == top && k.pid == pid && sameOwners(k.trail)) {
      own = k.trail.own;
      return k.foreign;
    }
    drop(top.frame);
  }
  ++walks_;
  Kept fresh{top, pid, {}, {}};
  std::optional<std::vector<Rect>> foreign = foreignDescendants(x_, top, pid, &fresh.trail);
  own = fresh.trail.own;
  if (!foreign) return std::nullopt;  // unreadable now: walked again next time
  fresh.foreign = *foreign;
  keep(std::move(fresh));
  return foreign;
}

void ForeignWalks::keep(Kept kept) {
  const xcb_window_t frame = kept.top.frame;
  auto watch = [&](xcb_window_t w) {
    if (watched_.insert(w).second)
      xcb_change_window_attributes(x_.get(), w, XCB_CW_EVENT_MASK, &kWatchedWindowEvents);
  };
  for (xcb_window_t w : kept.trail.own) {
    // A window belongs to one tree at a time; one that moved from another
    // kept tree dropped that one as it went.
    if (auto it = on_.find(w); it != on_.end() && it->second != frame) drop(it->second);
    on_[w] = frame;
    watch(w);
  }
  // Shared by every top-level of the window manager, so not in `on_`.
  if (kept.trail.managerNamed) watch(kept.trail.managerNamed);
  kept_.insert_or_assign(frame, std::move(kept));
}

bool ForeignWalks::sameOwners(const WalkTrail& trail) {
  if (trail.clients.empty()) return true;
  std::vector<xcb_window_t> windows;
  windows.reserve(trail.clients.size());
  for (const auto& [base, window] : trail.clients) windows.push_back(window);
  return clientPids(x_, windows) == trail.pids;
}

void ForeignWalks::drop(xcb_window_t frame) {
  auto it = kept_.find(frame);
  if (it == kept_.end()) return;
  const WalkTrail& trail = it->second.trail;
  auto forget = [&](xcb_window_t w) {
    if (auto o = on_.find(w); o != on_.end() && o->second == frame) on_.erase(o);
  };
  for (xcb_window_t w : trail.own) forget(w);
  kept_.erase(it);
}

void ForeignWalks::dropOn(xcb_window_t window) {
  if (auto it = on_.find(window); it != on_.end()) drop(it->second);
  if (window) dropWhere([&](const Kept& k) { return k.trail.managerNamed == window; });
}

void ForeignWalks::dropWhere(const std::function<bool(const Kept&)>& rested) {
  std::vector<xcb_window_t> frames;
  for (const auto& [frame, kept] : kept_)
    if (rested(kept)) frames.push_back(frame);
  for (xcb_window_t f : frames) drop(f);
}

void ForeignWalks::see(const xcb_generic_event_t& event) {
  if (kept_.empty() && watched_.empty()) return;
  auto about = [&](xcb_window_t reportedTo, xcb_window_t window) {
    dropOn(reportedTo);
    dropOn(window);
  };
  switch (event.response_type & 0x7f) {
    case 0: {  // an error: some window may be gone unwatched
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      if (error.error_code == kBadWindow) watched_.erase(error.resource_id);
      dropWhere([](const Kept&) { return true; });
      break;
    }
    case XCB_CREATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
      about(e.parent, e.window);
      // A window taking the id the window manager's check named, or a new
      // window manager starting, where none was running.
      if (e.parent == x_.root())
        dropWhere([](const Kept& k) { return k.trail.askedManager && !k.trail.managerLive; });
      break;
    }
    case XCB_DESTROY_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
      const xcb_destroy_notify_event_t& e = structureEvent(event);
      about(e.event, e.window);
      const uint8_t type = event.response_type & 0x7f;
      if (type == XCB_DESTROY_NOTIFY) watched_.erase(e.window);
      // Reported to the new parent as well, which may rest in another tree.
      if (type == XCB_REPARENT_NOTIFY)
        dropOn(reinterpret_cast<const xcb_reparent_notify_event_t&>(event).parent);
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (e.atom != x_.atoms().netSupportingWmCheck) break;
      if (e.window == x_.root())
        dropWhere([](const Kept& k) { return k.trail.askedManager; });
      else
        dropWhere([&](const Kept& k) { return k.trail.managerNamed == e.window; });
      break;
    }
    default: break;
  }
}
