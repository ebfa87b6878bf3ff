#include "platform/x11/x11_selection.h"

#include <string>

#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"

namespace {

std::optional<xcb_atom_t> atomReply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  XcbReply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, cookie, nullptr)};
  if (!r) return std::nullopt;
  return r->atom;
}

xcb_intern_atom_cookie_t internAtom(xcb_connection_t* c, const std::string& name) {
  return xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
}

// The text the holder put on `window` as asked; empty when it is no UTF-8
// text in one piece of at most kMaxPastedBytes. The property is deleted
// with the read, as the holder expects.
std::optional<std::string> takeText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t utf8) {
  XcbReply<xcb_get_property_reply_t> p{xcb_get_property_reply(
      c,
      xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       kMaxPastedBytes / 4 + 1),
      nullptr)};
  // INCR (pieces to come) is a type of its own, as is anything but text.
  if (!p || p->type != utf8 || p->format != 8 || p->bytes_after > 0) return std::nullopt;
  const int length = xcb_get_property_value_length(p.get());
  if (length < 0 || static_cast<size_t>(length) > kMaxPastedBytes) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                     static_cast<size_t>(length));
}

}  // namespace

std::optional<xcb_window_t> primaryHolder(X11Connection& x) {
  xcb_connection_t* c = x.get();
  XcbReply<xcb_get_selection_owner_reply_t> r{
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr)};
  if (!r) return std::nullopt;
  return r->owner;
}

PrimarySelection readPrimarySelection(X11Connection& x,
                                      std::chrono::steady_clock::time_point deadline) {
  PrimarySelection selection;
  if (!x.ready()) return selection;
  xcb_connection_t* c = x.get();
  const xcb_intern_atom_cookie_t utf8Cookie = internAtom(c, "UTF8_STRING");
  const xcb_intern_atom_cookie_t propertyCookie = internAtom(c, "_DESKTOP_HELPER_PRIMARY");
  const std::optional<xcb_atom_t> utf8 = atomReply(c, utf8Cookie);
  const std::optional<xcb_atom_t> property = atomReply(c, propertyCookie);
  const std::optional<xcb_window_t> holder = primaryHolder(x);
  if (!utf8 || !property || !holder) return selection;
  selection.owner = *holder;
  // Nobody holds it, or nobody the server can name (_NET_WM_PID is
  // anyone's to write): nothing to ask.
  if (*holder != XCB_NONE) selection.ownerPid = serverKnownPid(x, *holder);
  if (!selection.ownerPid) {
    selection.readable = true;
    return selection;
  }

  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, 0, window, x.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_convert_selection(c, window, XCB_ATOM_PRIMARY, *utf8, *property, XCB_CURRENT_TIME);
  xcb_atom_t answered = XCB_NONE;
  const bool heard = x.await(
      [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
        if (n.requestor != window || n.selection != XCB_ATOM_PRIMARY) return false;
        answered = n.property;
        return true;
      },
      deadline);
  // A holder that refused to convert gave no text: readable, and nothing
  // to vouch for.
  if (heard && answered != XCB_NONE) selection.text = takeText(c, window, *property, *utf8);
  selection.readable = heard && std::chrono::steady_clock::now() < deadline;
  xcb_destroy_window(c, window);
  xcb_flush(c);
  return selection;
}
