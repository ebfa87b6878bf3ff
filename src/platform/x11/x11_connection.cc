#include "platform/x11/x11_connection.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/xcb_reply.h"

X11Connection::~X11Connection() { close(); }

bool X11Connection::ready() {
  if (!tried_) {
    tried_ = true;
    if (!open()) return false;
  }
  return alive();
}

bool X11Connection::retryDue() const {
  if (!tried_ || !named_) return false;
  if (alive()) return false;
  return std::chrono::steady_clock::now() - lastTry_ >= kRetry;
}

// xcb notices a server that went away only at its next read or write, and
// nothing may be answered from what the connection kept meanwhile. The
// socket itself tells at once: the server's end is closed. Asking costs no
// round trip and takes nothing off the connection, so any thread may ask.
bool X11Connection::alive() const {
  if (!connection_ || xcb_connection_has_error(connection_)) return false;
  pollfd fd{xcb_get_file_descriptor(connection_), POLLRDHUP, 0};
  if (::poll(&fd, 1, 0) < 0) return true;  // interrupted: nothing learnt
  return !(fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void X11Connection::reopen() {
  close();
  tried_ = true;
  open();
}

void X11Connection::close() {
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
  screen_ = nullptr;
  root_ = 0;
  composite_ = xtest_ = randr_ = res_ = shm_ = xi2_ = false;
  atoms_ = Atoms{};
}

bool X11Connection::open() {
  lastTry_ = std::chrono::steady_clock::now();
  // Without DISPLAY, xcb would fall back to ":0"; a helper started outside a
  // graphical session must not reach for a display nobody named.
  const char* name = std::getenv("DISPLAY");
  named_ = name && *name;
  if (!named_) return false;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(name, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  connection_ = c;
  screen_ = it.data;
  root_ = it.data->root;
  readExtensions();
  internAtoms();
  const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                              XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootEvents);
  return !xcb_connection_has_error(c);
}

namespace {
bool present(xcb_connection_t* c, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
  return data && data->present;
}
}  // namespace

void X11Connection::readExtensions() {
  xcb_connection_t* c = connection_;
  bool hasComposite = present(c, &xcb_composite_id);
  bool hasRandr = present(c, &xcb_randr_id);
  bool hasRes = present(c, &xcb_res_id);
  bool hasShm = present(c, &xcb_shm_id);
  bool hasInput = present(c, &xcb_input_id);
  xtest_ = present(c, &xcb_test_id);

  // Each extension is usable only at the version whose requests we send:
  // NameWindowPixmap (Composite 0.2), monitors (RandR 1.5), client ids (Res 1.2).
  if (hasComposite) {
    XcbReply<xcb_composite_query_version_reply_t> v{
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr)};
    composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
  }
  if (hasRandr) {
    XcbReply<xcb_randr_query_version_reply_t> v{
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr)};
    randr_ = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
  }
  if (hasRes) {
    XcbReply<xcb_res_query_version_reply_t> v{
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr)};
    res_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
  if (hasShm) {
    XcbReply<xcb_shm_query_version_reply_t> v{
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
    shm_ = v != nullptr;
  }
  // The server takes XInput 2 requests only from a client that said which
  // version it speaks: said once here, for the connection's life.
  if (hasInput) {
    XcbReply<xcb_input_xi_query_version_reply_t> v{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    xi2_ = v && v->major_version >= 2;
  }
  if (xtest_) {
    XcbReply<xcb_test_get_version_reply_t> v{
        xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)};
    xtest_ = v != nullptr;
  }
}

void X11Connection::internAtoms() {
  static constexpr const char* kNames[] = {"WM_STATE",
                                           "WM_CLASS",
                                           "_NET_WM_PID",
                                           "_NET_WM_WINDOW_TYPE",
                                           "_NET_WM_WINDOW_TYPE_DESKTOP",
                                           "_NET_WM_WINDOW_TYPE_NORMAL",
                                           "_NET_WM_WINDOW_TYPE_DIALOG",
                                           "_NET_WM_STATE",
                                           "_NET_WM_STATE_HIDDEN",
                                           "_NET_WM_WINDOW_OPACITY",
                                           "_NET_ACTIVE_WINDOW",
                                           "_NET_SUPPORTING_WM_CHECK",
                                           "_GTK_APPLICATION_ID",
                                           "_KDE_NET_WM_DESKTOP_FILE",
                                           "WM_PROTOCOLS",
                                           "_NET_WM_PING"};
  constexpr size_t n = sizeof(kNames) / sizeof(kNames[0]);
  xcb_intern_atom_cookie_t cookies[n];
  for (size_t i = 0; i < n; ++i)
    cookies[i] = xcb_intern_atom(connection_, 0, std::strlen(kNames[i]), kNames[i]);
  xcb_atom_t values[n];
  for (size_t i = 0; i < n; ++i) {
    XcbReply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(connection_, cookies[i], nullptr)};
    values[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  atoms_ = Atoms{values[0],  values[1],  values[2],  values[3], values[4],  values[5],
                 values[6],  values[7],  values[8],  values[9], values[10], values[11],
                 values[12], values[13], values[14], values[15]};
}

void X11Connection::drain() { takeQueued(nullptr); }

bool X11Connection::takeQueued(const std::function<bool(const xcb_generic_event_t&)>* wanted) {
  if (!connection_) return false;
  while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
    for (const auto& [id, listener] : listeners_) listener(*e);
    const bool found = wanted && (*wanted)(*e);
    std::free(e);
    if (found) return true;
  }
  return false;
}

bool X11Connection::await(const std::function<bool(const xcb_generic_event_t&)>& wanted,
                          std::chrono::steady_clock::time_point deadline) {
  if (!connection_) return false;
  xcb_flush(connection_);
  for (;;) {
    if (takeQueued(&wanted)) return true;
    if (xcb_connection_has_error(connection_)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

void X11Connection::sync() {
  XcbReply<xcb_get_input_focus_reply_t> r{
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
}
