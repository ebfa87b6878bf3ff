#include "platform/x11/x11_window_cache.h"

namespace {

constexpr uint8_t kBadWindow = 3;

}  // namespace

WindowCache::WindowCache(X11Connection& x)
    : x_(x), listening_(x_.listen([this](const xcb_generic_event_t& e) { see(e); })) {}

WindowCache::~WindowCache() { x_.unlisten(listening_); }

bool WindowCache::changes(xcb_atom_t property) const {
  const X11Connection::Atoms& a = x_.atoms();
  for (xcb_atom_t read : {a.wmState, a.wmClass, a.netWmPid, a.netWmWindowType, a.netWmState,
                          a.gtkApplicationId, a.kdeDesktopFile, a.netSupportingWmCheck})
    if (property == read) return true;
  return false;
}

void WindowCache::see(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7f) {
    case 0: {  // an error
      // A window that was gone before we asked to watch it is not watched;
      // a new window may yet take its id. Errors change nothing else: a
      // scan's questions about a window that went meanwhile fail, and its
      // going was reported by the watched parent that listed it.
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      if (error.error_code == kBadWindow) watched_.erase(error.resource_id);
      break;
    }
    case XCB_DESTROY_NOTIFY:
      watched_.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
      ++seen_;
      break;
    case XCB_CREATE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: ++seen_; break;
    case XCB_PROPERTY_NOTIFY:
      // Titles, user times and the like change all the time and are never read.
      if (changes(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom)) ++seen_;
      break;
    default: break;
  }
}

void WindowCache::watch(const std::vector<xcb_window_t>& windows) {
  for (xcb_window_t w : windows) {
    if (!watched_.insert(w).second) continue;
    xcb_change_window_attributes(x_.get(), w, XCB_CW_EVENT_MASK, &kWatchedWindowEvents);
  }
}

std::shared_ptr<const WindowCache::Windows> WindowCache::scan(std::vector<xcb_window_t>& read) {
  ++scans_;
  std::optional<std::vector<TopLevel>> tops = scanTopLevels(x_, false, &read);
  if (!tops) return nullptr;
  std::vector<ClientInfo> clients = readClients(x_, *tops);
  return std::make_shared<const Windows>(Windows{std::move(*tops), std::move(clients)});
}

std::shared_ptr<const WindowCache::Windows> WindowCache::windows() {
  // Everything the server did before this question reaches us before the
  // answer to this round trip.
  x_.sync();
  x_.drain();
  const auto now = std::chrono::steady_clock::now();
  if (kept_ && kept_->seen == seen_ && now - kept_->at < kMaxAge) return kept_->windows;
  kept_.reset();

  // Two tries: the first watches what it found unwatched, the second finds
  // everything watched unless windows keep appearing.
  std::shared_ptr<const Windows> found;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint64_t before = seen_;
    std::vector<xcb_window_t> read;
    found = scan(read);
    if (!found) return nullptr;
    std::vector<xcb_window_t> unwatched;
    for (xcb_window_t w : read)
      if (!watched_.contains(w)) unwatched.push_back(w);
    if (unwatched.empty()) {
      // Events that came in during the scan are counted at the next
      // question and make this answer stale then.
      kept_ = Kept{found, before, now};
      return found;
    }
    watch(unwatched);
  }
  return found;
}
