/*
 * Maps each Reach short of ready to one line for a person, naming what is absent and, where known,
 * the step that puts it right.
 */
#include "platform/linux/accessibility_gap.h"

std::string accessibilityGap(Accessibility::Reach reach) {
  switch (reach) {
    case Accessibility::Reach::noSessionBus:
      return "no session bus: DBUS_SESSION_BUS_ADDRESS is unset or does not answer, and "
             "$XDG_RUNTIME_DIR/bus is missing (give the helper the desktop session's value, "
             "e.g. unix:path=/run/user/1000/bus)";
    case Accessibility::Reach::noLauncher:
      return "no accessibility bus: nothing on the session bus provides org.a11y.Bus "
             "(install at-spi2-core)";
    case Accessibility::Reach::switchedOff:
      return "the accessibility switch is off (org.a11y.Status IsEnabled is false), so "
             "applications hide their widgets: the request {\"op\":\"requestPermission\","
             "\"pane\":\"accessibility\"} turns it on, as the MCP server does when it starts";
    case Accessibility::Reach::noRegistry:
      // `reach` gives this both when the accessibility bus cannot be opened and when its registry
      // fails to answer, so the line names both.
      return "no accessibility bus: org.a11y.Bus names one, but it or its registry "
             "(at-spi2-registryd) does not answer";
    case Accessibility::Reach::notGenuine:
      // AccessibilityAnswer counts this reach as there, so the line says typing is refused rather
      // than asking for a setting.
      return "the accessibility bus is not the system's own (at-spi-bus-launcher, "
             "at-spi2-registryd and dbus-daemon from at-spi2-core and dbus): its answers are "
             "not believed, so typing is refused";
    case Accessibility::Reach::noAnswer:
      // A timeout, not a missing piece: AccessibilityAnswer keeps its last definite answer through
      // it, so the line blames load rather than setup.
      return "the session bus or the accessibility bus did not answer in time (a loaded "
             "machine, or a bus daemon that hangs): nothing is known of accessibility yet";
    case Accessibility::Reach::ready:
      break;
  }
  return {};
}
