#include "platform/platform.h"
#include "platform/x11/x11_platform.h"

// The one place a backend is chosen. X11 is the only one today; another
// backend is chosen here by the session it is started in, and linked only
// when its build option is on.
std::unique_ptr<Platform> makePlatform() { return makeX11Platform(); }
