#include "platform/x11/xkb_locks.h"

#include <xcb/xkb.h>

void xkbLockGroup(xcb_connection_t* c, uint16_t device, uint8_t group) {
  xcb_xkb_latch_lock_state(c, device, 0, 0, 1, group, 0, 0, 0);
}

void xkbLockModifiers(xcb_connection_t* c, uint16_t device, uint8_t affect, uint8_t locked) {
  xcb_xkb_latch_lock_state(c, device, affect, locked, 0, 0, 0, 0, 0);
}
