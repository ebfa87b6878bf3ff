#include "platform/x11/session_gaps.h"

namespace {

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
      return "no accessibility bus: org.a11y.Bus names one, but it or its registry "
             "(at-spi2-registryd) does not answer";
    case Accessibility::Reach::notGenuine:
      return "the accessibility bus is not the system's own (at-spi-bus-launcher and "
             "dbus-daemon from at-spi2-core and dbus): its answers are not believed, so "
             "typing is refused";
    case Accessibility::Reach::ready:
      break;
  }
  return {};
}

}  // namespace

std::vector<std::string> sessionGaps(const SessionFacts& facts) {
  std::vector<std::string> gaps;
  // Worded to stay true whichever compositors other builds support: this
  // one sees only the X11 part of such a session.
  if (facts.wayland)
    gaps.push_back(
        "a Wayland session whose compositor is not supported: through Xwayland the helper "
        "would see only part of the screen, so it acts on nothing (use an X11 session)");
  if (facts.display.empty()) {
    gaps.push_back(
        "no DISPLAY: the helper is not told which X display to drive (give it the desktop "
        "session's value, e.g. DISPLAY=:0; an MCP server needs it in its \"env\" block)");
  } else if (!facts.displayAnswers) {
    gaps.push_back("the X display DISPLAY=" + facts.display +
                   " does not answer (is its server running, and may this user connect: "
                   "is XAUTHORITY needed?)");
  } else {
    if (!facts.composite)
      gaps.push_back("no Composite extension on the X server: no screenshot can be taken");
    if (!facts.xtest)
      gaps.push_back("no XTEST extension on the X server: no click or key can be posted");
  }
  if (std::string gap = accessibilityGap(facts.accessibility); !gap.empty())
    gaps.push_back(std::move(gap));
  return gaps;
}
