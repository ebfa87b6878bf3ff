#pragma once

// X11 windows that Xwayland shows outside sway's tree: override-redirect
// windows (menus, tooltips, and whatever an X client maps that way) are
// placed by their client alone and take the input over their rectangle.
// Read from Xwayland itself, over DISPLAY.

#include <optional>
#include <vector>

#include "platform/rect.h"

struct xcb_connection_t;

class XwaylandOverlays {
 public:
  XwaylandOverlays() = default;
  ~XwaylandOverlays();
  XwaylandOverlays(const XwaylandOverlays&) = delete;
  XwaylandOverlays& operator=(const XwaylandOverlays&) = delete;

  // The rectangles of the viewable override-redirect windows; none without
  // an X server on DISPLAY (nothing can be drawn there), empty (no answer)
  // when it is there but does not answer.
  std::optional<std::vector<Rect>> rectangles();

 private:
  bool connect();
  xcb_connection_t* c_ = nullptr;
};
