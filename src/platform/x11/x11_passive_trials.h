#pragma once

// A trial passive grab of our own, the one way to learn whether somebody
// has bound a key or a button on a window (XGrabKey, XGrabButton): the
// server names no holder, but refuses a second grab of the same key or
// button and modifiers with BadAccess exactly when another client holds
// one there (an AnyKey, AnyButton or AnyModifier grab included). A trial
// that is won is ours to let go of; each caller says when, and which
// holders count.

#include <xcb/xcb.h>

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
