#pragma once

// One connection to the Wayland compositor named by WAYLAND_DISPLAY, with
// the globals the backend uses bound once for the helper's lifetime. Every
// wait is bounded: a compositor that stops answering costs a caller its
// budget, never more, and a connection that failed stays failed (ready()
// turns false) until the backend makes a new one.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct wl_interface;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

// A global as the registry announced it.
struct WaylandGlobal {
  uint32_t name = 0;
  std::string interface;
  uint32_t version = 0;
};

// An output with the name and logical place xdg-output gives it (the names
// sway's IPC uses, the layout coordinates the pointer uses).
struct WaylandOutput {
  uint32_t globalName = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::string name;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

class WaylandConnection {
 public:
  static constexpr std::chrono::milliseconds kBudget{1000};

  // Connects and binds; ready() tells whether that worked.
  WaylandConnection();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  // Connected, and no protocol error since.
  bool ready() const;
  wl_display* display() const { return display_; }

  // Sends what is queued and dispatches events until `done` holds; false
  // when the budget runs out or the connection fails first.
  bool dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds budget = kBudget);
  // Until the compositor has handled every request sent so far and its
  // answers are dispatched.
  bool roundtrip(std::chrono::milliseconds budget = kBudget);

  // The compositor process, as the kernel tells the socket's peer.
  std::optional<pid_t> compositorPid() const;

  // Every global offered; a global by interface name, if offered.
  const std::vector<WaylandGlobal>& globals() const { return globals_; }
  std::optional<WaylandGlobal> global(std::string_view interface) const;
  // Binds the first global offering `interface` at the lower of its
  // version and `version`; null when it is not offered. For extensions
  // bound by other parts of the backend (the virtual keyboard).
  void* bind(const wl_interface* interface, uint32_t version);

  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  // Every capability (WL_SEAT_CAPABILITY_*) the seat has had since the
  // connection began: asking a seat for a device it never had is a
  // protocol error that ends the connection.
  uint32_t seatCapabilitiesSeen() const { return seatCapabilitiesSeen_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  zwlr_virtual_pointer_manager_v1* virtualPointers() const { return virtualPointers_; }
  const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }
  // The output with this xdg-output name, or null.
  const WaylandOutput* output(std::string_view name) const;

 private:
  static const wl_registry_listener kRegistryListener;
  static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
  void addOutput(uint32_t name, uint32_t version);
  void describeOutput(WaylandOutput& output);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<WaylandGlobal> globals_;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  uint32_t seatCapabilitiesSeen_ = 0;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  zwlr_virtual_pointer_manager_v1* virtualPointers_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;
};
