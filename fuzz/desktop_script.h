#pragma once

#include <string>

#include "support/fake_desktop.h"

// The desktop the receive fuzzer starts from: one small display; a
// full-access application with two windows (frontmost, focused), a terminal
// (click only), a password store (blocked), a second full application, a
// terminal going by another identifier and the host (shielded); one
// installed application that is not running.
void standardFuzzDesktop(FakeDesktop& desktop);

// Changes the desktop as one script line says, between or during requests:
//   front P | focus P [text|secure|unknown] | unreadable-focus
//   move W X Y WIDTH HEIGHT | raise W | close W | window W P X Y WIDTH HEIGHT
//   display D X Y WIDTH HEIGHT | permissions SCREEN ACCESSIBILITY | regular P 0|1
//   quit P | alias P NAME | shield P | events-fail 0|1
// Anything else is ignored.
void applyDesktopScript(FakeDesktop& desktop, const std::string& line);
