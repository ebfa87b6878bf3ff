#pragma once

// Every structure event but CreateNotify begins with the window it was
// reported to (the window's own structure, or its parent's substructure)
// and the window it is about, where DestroyNotify has them: one view reads
// both from any of them.

#include <xcb/xcb.h>

#include <cstddef>

namespace x11_structure {

template <class Event>
constexpr bool startsAsDestroy() {
  return offsetof(Event, event) == offsetof(xcb_destroy_notify_event_t, event) &&
         offsetof(Event, window) == offsetof(xcb_destroy_notify_event_t, window);
}
static_assert(startsAsDestroy<xcb_map_notify_event_t>() &&
              startsAsDestroy<xcb_unmap_notify_event_t>() &&
              startsAsDestroy<xcb_configure_notify_event_t>() &&
              startsAsDestroy<xcb_reparent_notify_event_t>() &&
              startsAsDestroy<xcb_gravity_notify_event_t>() &&
              startsAsDestroy<xcb_circulate_notify_event_t>());

}  // namespace x11_structure

// `event` must be a structure event other than CreateNotify.
inline const xcb_destroy_notify_event_t& structureEvent(const xcb_generic_event_t& event) {
  return reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
}
