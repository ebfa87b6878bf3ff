#pragma once

// A trial passive grab of our own, the one way to learn whether somebody
// has bound a key or a button on a window (XGrabKey, XGrabButton): the
// server names no holder, but refuses a second grab of the same key or
// button and modifiers with BadAccess exactly when another client holds
// one there (an AnyKey, AnyButton or AnyModifier grab included). A trial
// that is won is ours to let go of; each caller says when, and which
// holders count.

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>

struct PassiveGrab {
  enum class Kind { key, button };
  Kind kind = Kind::key;
  uint8_t detail = 0;  // the key code or the button
  uint16_t modifiers = 0;
};

enum class TrialAnswer { free, held, unanswered };

// Sends the trial; its answer is read with trialAnswer(), so that many
// trials share one round trip.
xcb_void_cookie_t sendPassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g);
// Lets go of our own grab, if the trial won one; never touches the holder's.
void releasePassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g);
// free: the trial won; held: somebody holds such a grab; unanswered: any
// other error (the window went away, say).
TrialAnswer trialAnswer(xcb_connection_t* c, xcb_void_cookie_t trial);

// The same trial through XInput 2. A binding made that way (as compositing
// window managers make theirs) never conflicts with a core grab, nor a core
// one with it, so it is asked after in its own terms, for a device: a trial
// for a master meets bindings of that master, of all masters and of all
// devices; one for a slave, bindings of that slave and of all devices; one
// for all devices, every binding of any device.
struct XiPassiveTrial {
  xcb_input_xi_passive_grab_device_cookie_t cookie;
  xcb_window_t window;
  PassiveGrab grab;
  uint16_t device;
};
XiPassiveTrial sendXiPassiveTrial(xcb_connection_t* c, xcb_window_t window, const PassiveGrab& g,
                                  uint16_t device);
// The answer, with our own grab, if the trial won one, let go of at once.
TrialAnswer xiTrialAnswer(xcb_connection_t* c, const XiPassiveTrial& trial);
