#include "platform/sway/sway_xwayland_ping.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

struct ConnectionFree {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionFree>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return XCB_NONE;
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

bool takesPings(xcb_connection_t* c, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
  if (!r) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / static_cast<int>(sizeof(xcb_atom_t));
  bool found = false;
  for (int i = 0; i < n && r->format == 32; ++i) found = found || atoms[i] == ping;
  std::free(r);
  return found;
}

}  // namespace

bool xwaylandClientCaughtUp(uint32_t window, std::chrono::milliseconds wait) {
  if (!std::getenv("DISPLAY")) return false;
  Connection c(xcb_connect(nullptr, nullptr));
  if (!c || xcb_connection_has_error(c.get())) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
  const xcb_atom_t protocols = atom(c.get(), "WM_PROTOCOLS");
  const xcb_atom_t ping = atom(c.get(), "_NET_WM_PING");
  if (!protocols || !ping || !takesPings(c.get(), window, protocols, ping)) return false;

  // The answer goes to root with the substructure masks.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
  // Unguessable, so no other client can answer for the receiver.
  const uint32_t stamp = std::random_device{}();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  xcb_send_event(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c.get());

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
      bool answered = false;
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* a = reinterpret_cast<const xcb_client_message_event_t*>(e);
        answered = a->window == root && a->type == protocols && a->format == 32 &&
                   a->data.data32[0] == ping && a->data.data32[1] == stamp &&
                   a->data.data32[2] == window;
      }
      std::free(e);
      if (answered) return true;
    }
    if (xcb_connection_has_error(c.get())) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{xcb_get_file_descriptor(c.get()), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}
