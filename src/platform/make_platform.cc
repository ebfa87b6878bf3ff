#include "platform/platform.h"

#ifdef DH_WITH_X11
#include "platform/x11/x11_platform.h"
#endif
#ifdef DH_WITH_SWAY
#include "platform/sway/sway_platform.h"
#endif

// The one place a backend is chosen, by the session the helper is started
// in; a backend is linked only when its build option is on. A Wayland
// session served by sway gets the sway backend. Any other session gets the
// X11 backend, which refuses everything inside a Wayland session it cannot
// see whole (other compositors are not supported: only sway, and X11).
std::unique_ptr<Platform> makePlatform() {
#ifdef DH_WITH_SWAY
  if (swaySessionAnswers()) return makeSwayPlatform();
#endif
#ifdef DH_WITH_X11
  return makeX11Platform();
#else
  return makeSwayPlatform();
#endif
}
