/*
 * Decides whether the X server is Xwayland under a Wayland compositor, trying three signs from
 * cheapest to costliest: the session type variable, a live compositor socket, and RandR output
 * names. Only the last needs X traffic, and it runs only when the connection is ready.
 */
#include "platform/x11/wayland_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/xcb_reply.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, which callers treat as absent.
  return value ? value : "";
}

// The compositor's socket: WAYLAND_DISPLAY as a path, or a name in
// XDG_RUNTIME_DIR. A stale variable with nobody listening does not count.
bool waylandDisplayAnswers() {
  std::string name = environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  std::string path = name;
  if (name.front() != '/') {
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path too long to fit sun_path with its terminating NUL counts as no compositor rather than
  // being cut short.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only a successful connect counts, and the socket is closed either way.
  bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

bool xwaylandOutputs(X11Connection& x) {
  if (!x.randr()) return false;
  xcb_connection_t* c = x.get();
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> r{
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr)};
  if (!r) return false;
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(r.get());
  int count = xcb_randr_get_screen_resources_current_outputs_length(r.get());
  std::vector<xcb_randr_get_output_info_cookie_t> asked;
  // Every output-info request is sent before any reply is awaited, so all the lookups share one
  // round trip.
  for (int i = 0; i < count; ++i)
    asked.push_back(xcb_randr_get_output_info(c, outputs[i], r->config_timestamp));
  bool found = false;
  for (auto& cookie : asked) {
    XcbReply<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c, cookie, nullptr)};
    if (!info) continue;
    std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                     xcb_randr_get_output_info_name_length(info.get()));
    // The loop goes on after a match so that every reply is still collected.
    if (name.starts_with("XWAYLAND")) found = true;
  }
  return found;
}

}  // namespace

bool waylandSession(X11Connection& x) {
  if (environment("XDG_SESSION_TYPE") == "wayland") return true;
  if (waylandDisplayAnswers()) return true;
  return x.ready() && xwaylandOutputs(x);
}
