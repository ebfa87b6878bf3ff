#pragma once

// Who is connected to the compositor. Wayland tells a client nothing of the
// others, and sway's tree lists only windows: layer-shell surfaces
// (notifications, launchers, panels), popups and lock screens are drawn by
// clients the tree never shows. The kernel knows every connection to the
// compositor's socket: the server ends carry its path, their peers belong
// to the clients, and /proc says which process holds each peer.

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// The pids holding a connection to the unix socket at `path`, the
// listening process itself left out; empty when the kernel does not say.
std::optional<std::set<pid_t>> socketClientPids(const std::string& path);

// The compositor's socket: WAYLAND_DISPLAY as a path, or a name in
// XDG_RUNTIME_DIR; empty without WAYLAND_DISPLAY (or a runtime directory
// for a name).
std::optional<std::string> waylandSocketPath();

// A connected client that has no window, by pid and program name.
struct UnseenClient {
  pid_t pid = 0;
  std::string program;  // the executable's file name; "" when unreadable
};

// Whether a windowless client may be connected without refusing anything:
// a program of the built-in table of those that draw nothing over windows,
// or one the user named in DESKTOP_HELPER_TRUSTED_CLIENTS (comma-separated
// executable names, read from the environment only).
bool trustedClient(const std::string& program, const std::string& trustedList);

// `clients` without `seen` (they have windows), ourselves and the
// compositor, and the trusted ones: those that may draw unseen surfaces.
std::vector<UnseenClient> unseenClients(const std::set<pid_t>& clients, const std::set<pid_t>& seen,
                                        pid_t self, std::optional<pid_t> compositor,
                                        const std::string& trustedList);
