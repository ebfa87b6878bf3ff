#pragma once

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"

// Holds the X server for one step: no other client's request is processed
// until it ends, while input (ours through XTEST too) is still routed, in
// the order of our requests. So what we check inside it is what an event
// posted inside it meets. Never held across a wait for another client,
// which cannot answer meanwhile.
class ServerGrab {
 public:
  explicit ServerGrab(X11Connection& x) : x_(x) { xcb_grab_server(x_.get()); }
  ~ServerGrab() {
    xcb_ungrab_server(x_.get());
    xcb_flush(x_.get());
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  X11Connection& x_;
};
