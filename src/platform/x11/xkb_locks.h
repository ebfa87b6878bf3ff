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

#ifdef __cplusplus
}
#endif
