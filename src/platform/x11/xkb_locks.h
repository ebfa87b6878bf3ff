#pragma once

// The keyboard's locked layout group and locked modifiers, set through the
// XKB extension. In C because the extension's xcb header is not valid C++.

#include <stdint.h>
#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

// Locks the layout group `group` (0-3) on the device.
void xkbLockGroup(xcb_connection_t* c, uint16_t device, uint8_t group);
// Sets the locked state of the modifiers in `affect` to those in `locked`.
void xkbLockModifiers(xcb_connection_t* c, uint16_t device, uint8_t affect, uint8_t locked);

// The parts of the keyboard state that change what a key press means: the
// modifiers held down (base), latched (for the next key only) and locked,
// the group shifts held or latched, the group in effect; and the modifiers
// the server matches bindings against, for clients that speak XKB (grab)
// and for those that do not (compat: the group may count as a modifier).
struct XkbModifierState {
  uint8_t baseMods;
  uint8_t latchedMods;
  uint8_t lockedMods;
  int16_t baseGroup;
  int16_t latchedGroup;
  uint8_t group;
  uint8_t grabMods;
  uint8_t compatGrabMods;
};

// Reads the device's state; 0 when the server gave no answer.
int xkbReadModifierState(xcb_connection_t* c, uint16_t device, struct XkbModifierState* out);
// The same read in two halves, so that it travels with other requests in
// one round trip: the request's sequence number, then its answer.
unsigned int xkbAskModifierState(xcb_connection_t* c, uint16_t device);
int xkbModifierStateAnswer(xcb_connection_t* c, unsigned int request,
                           struct XkbModifierState* out);
// Sets the latched state of the modifiers in `affect` to those in `latched`.
void xkbLatchModifiers(xcb_connection_t* c, uint16_t device, uint8_t affect, uint8_t latched);
// Sets the latched group.
void xkbLatchGroup(xcb_connection_t* c, uint16_t device, int16_t group);

#ifdef __cplusplus
}
#endif
