#include "platform/x11/x11_displays.h"

#include <xcb/randr.h>

#include "platform/x11/xcb_reply.h"

std::vector<SharedDisplay> displaysOf(X11Connection& x) {
  std::vector<SharedDisplay> displays;
  if (x.randr()) {
    xcb_connection_t* c = x.get();
    XcbReply<xcb_randr_get_monitors_reply_t> r{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr)};
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        // A monitor without outputs still has a name atom unique among monitors.
        uint32_t id = xcb_randr_monitor_info_outputs_length(m) > 0
                          ? xcb_randr_monitor_info_outputs(m)[0]
                          : m->name;
        displays.push_back(
            {id, Rect{static_cast<double>(m->x), static_cast<double>(m->y),
                      static_cast<double>(m->width), static_cast<double>(m->height)}});
      }
      if (!displays.empty()) return displays;
    }
  }
  const xcb_screen_t& s = x.screen();
  displays.push_back({x.root(), Rect{0, 0, static_cast<double>(s.width_in_pixels),
                                     static_cast<double>(s.height_in_pixels)}});
  return displays;
}
