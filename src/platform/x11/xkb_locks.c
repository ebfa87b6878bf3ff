/*
 * Thin wrappers over the XKB LatchLockState and GetState requests, plus one LatchLockState sent by
 * hand. The setters are void requests, so any error arrives later on the connection. The state
 * read can be split so that its request and reply are matched by sequence number.
 */
#include "platform/x11/xkb_locks.h"

#include <stdlib.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>
#include <xcb/xkb.h>

void xkbLockGroup(xcb_connection_t* c, uint16_t device, uint8_t group) {
  // Only the group-lock flag is set, so modifier locks and latches stay as they are.
  xcb_xkb_latch_lock_state(c, device, 0, 0, 1, group, 0, 0, 0);
}

void xkbLockModifiers(xcb_connection_t* c, uint16_t device, uint8_t affect, uint8_t locked) {
  xcb_xkb_latch_lock_state(c, device, affect, locked, 0, 0, 0, 0, 0);
}

unsigned int xkbAskModifierState(xcb_connection_t* c, uint16_t device) {
  return xcb_xkb_get_state(c, device).sequence;
}

int xkbModifierStateAnswer(xcb_connection_t* c, unsigned int request,
                           struct XkbModifierState* out) {
  // A cookie holds only the sequence number, so one rebuilt from it waits for that same request's
  // reply.
  xcb_xkb_get_state_cookie_t cookie = {request};
  xcb_xkb_get_state_reply_t* r = xcb_xkb_get_state_reply(c, cookie, NULL);
  // With no reply, `out` is left untouched.
  if (!r) return 0;
  out->baseMods = r->baseMods;
  out->latchedMods = r->latchedMods;
  out->lockedMods = r->lockedMods;
  out->baseGroup = r->baseGroup;
  out->latchedGroup = r->latchedGroup;
  out->group = r->group;
  out->grabMods = r->grabMods;
  out->compatGrabMods = r->compatGrabMods;
  free(r);
  return 1;
}

int xkbReadModifierState(xcb_connection_t* c, uint16_t device, struct XkbModifierState* out) {
  return xkbModifierStateAnswer(c, xkbAskModifierState(c, device), out);
}

// Sent by hand: xcb's description of the request has lost the byte for
// the latched values (it is padding there, always zero), so xcb's own call
// can clear latches but never set one.
void xkbLatchModifiers(xcb_connection_t* c, uint16_t device, uint8_t affect, uint8_t latched) {
  static const xcb_protocol_request_t request = {
      .count = 2, .ext = &xcb_xkb_id, .opcode = XCB_XKB_LATCH_LOCK_STATE, .isvoid = 1};
  xcb_xkb_latch_lock_state_request_t out = {0};
  out.deviceSpec = device;
  out.affectModLatches = affect;
  out.pad0 = latched;  // modLatches
  // xcb_send_request uses the two entries before the vector it is given for its own header, hence
  // four slots with the request starting at the third.
  struct iovec parts[4];
  parts[2].iov_base = (char*)&out;
  parts[2].iov_len = sizeof out;
  parts[3].iov_base = 0;
  // Pads the body to a multiple of four bytes: a length of 14 would get 2, and a length of 16 gets
  // 0.
  parts[3].iov_len = -parts[2].iov_len & 3;
  xcb_send_request(c, 0, parts + 2, &request);
}

void xkbLatchGroup(xcb_connection_t* c, uint16_t device, int16_t group) {
  // The signed group goes out as its unsigned bit pattern, so -1 is sent as 0xFFFF.
  xcb_xkb_latch_lock_state(c, device, 0, 0, 0, 0, 0, 1, (uint16_t)group);
}
