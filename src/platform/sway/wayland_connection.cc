#include "platform/sway/wayland_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// The versions whose events the listeners below handle: a newer version
// could send events they do not know.
constexpr uint32_t kOutputVersion = 3;
constexpr uint32_t kXdgOutputVersion = 2;
constexpr uint32_t kSeatVersion = 5;
constexpr uint32_t kScreencopyVersion = 3;
constexpr uint32_t kVirtualPointerVersion = 2;

void ignoreOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                          const char*, const char*, int32_t) {}
void ignoreOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void ignoreOutputDone(void*, wl_output*) {}
void ignoreOutputScale(void*, wl_output*, int32_t) {}
const wl_output_listener kOutputListener{ignoreOutputGeometry, ignoreOutputMode, ignoreOutputDone,
                                         ignoreOutputScale, nullptr, nullptr};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<WaylandOutput*>(data);
  o->x = x;
  o->y = y;
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<WaylandOutput*>(data);
  o->width = width;
  o->height = height;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<WaylandOutput*>(data)->name = name ? name : "";
}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{onLogicalPosition, onLogicalSize, onXdgDone,
                                                 onXdgName, onXdgDescription};

void onSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  *static_cast<uint32_t*>(data) |= capabilities;
}
void ignoreSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{onSeatCapabilities, ignoreSeatName};

}  // namespace

WaylandConnection::WaylandConnection() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  if (!roundtrip()) return;
  shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion));
  if (seat_) wl_seat_add_listener(seat_, &kSeatListener, &seatCapabilitiesSeen_);
  screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
      bind(&zwlr_screencopy_manager_v1_interface, kScreencopyVersion));
  virtualPointers_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
      bind(&zwlr_virtual_pointer_manager_v1_interface, kVirtualPointerVersion));
  xdgOutputs_ =
      static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, kXdgOutputVersion));
  // Outputs announced before the xdg-output manager get their names now.
  for (auto& o : outputs_) describeOutput(*o);
  roundtrip();
}

WaylandConnection::~WaylandConnection() {
  if (!display_) return;
  for (auto& o : outputs_) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    if (o->output) wl_output_destroy(o->output);
  }
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (virtualPointers_) zwlr_virtual_pointer_manager_v1_destroy(virtualPointers_);
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (seat_) wl_seat_destroy(seat_);
  if (shm_) wl_shm_destroy(shm_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

bool WaylandConnection::ready() const {
  return display_ && wl_display_get_error(display_) == 0;
}

bool WaylandConnection::dispatchUntil(const std::function<bool()>& done,
                                      std::chrono::milliseconds budget) {
  if (!ready()) return false;
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (true) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
    if (done()) return true;
    while (wl_display_prepare_read(display_) != 0)
      if (wl_display_dispatch_pending(display_) < 0) return false;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      wl_display_cancel_read(display_);
      return false;
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) {
      wl_display_cancel_read(display_);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) continue;  // the deadline check above ends it
      return false;
    }
    if (wl_display_read_events(display_) < 0) return false;
  }
}

namespace {
void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener{onSyncDone};
}  // namespace

bool WaylandConnection::roundtrip(std::chrono::milliseconds budget) {
  if (!ready()) return false;
  bool done = false;
  wl_callback* sync = wl_display_sync(display_);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  bool ok = dispatchUntil([&] { return done; }, budget);
  wl_callback_destroy(sync);
  return ok;
}

std::optional<pid_t> WaylandConnection::compositorPid() const {
  if (!display_) return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(wl_display_get_fd(display_), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.pid <= 0)
    return std::nullopt;
  return peer.pid;
}

std::optional<WaylandGlobal> WaylandConnection::global(std::string_view interface) const {
  for (const WaylandGlobal& g : globals_)
    if (g.interface == interface) return g;
  return std::nullopt;
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t version) {
  std::optional<WaylandGlobal> g = global(interface->name);
  if (!g || !registry_) return nullptr;
  return wl_registry_bind(registry_, g->name, interface, std::min(g->version, version));
}

const WaylandOutput* WaylandConnection::output(std::string_view name) const {
  for (const auto& o : outputs_)
    if (o->name == name) return o.get();
  return nullptr;
}

void WaylandConnection::addOutput(uint32_t name, uint32_t version) {
  auto o = std::make_unique<WaylandOutput>();
  o->globalName = name;
  o->output = static_cast<wl_output*>(
      wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, kOutputVersion)));
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  describeOutput(*o);
  outputs_.push_back(std::move(o));
}

void WaylandConnection::describeOutput(WaylandOutput& output) {
  if (!xdgOutputs_ || output.xdg) return;
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
  zxdg_output_v1_add_listener(output.xdg, &kXdgOutputListener, &output);
}

void WaylandConnection::onGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  self->globals_.push_back({name, interface, version});
  if (std::strcmp(interface, wl_output_interface.name) == 0) self->addOutput(name, version);
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<WaylandConnection*>(data);
  std::erase_if(self->globals_, [&](const WaylandGlobal& g) { return g.name == name; });
  std::erase_if(self->outputs_, [&](const std::unique_ptr<WaylandOutput>& o) {
    if (o->globalName != name) return false;
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
    return true;
  });
}

const wl_registry_listener WaylandConnection::kRegistryListener{&WaylandConnection::onGlobal,
                                                               &WaylandConnection::onGlobalRemove};
