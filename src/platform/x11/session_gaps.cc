/*
 * Turns the gathered session facts into one fix-it line for each thing missing. The Wayland check
 * comes first, then DISPLAY, whose state decides whether the two extension checks are made at all,
 * and the accessibility line comes last.
 */
#include "platform/x11/session_gaps.h"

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
    // Reached only with DISPLAY set, so the message can quote its value.
    gaps.push_back("the X display DISPLAY=" + facts.display +
                   " does not answer (is its server running, and may this user connect: "
                   "is XAUTHORITY needed?)");
  } else {
    // Composite and XTEST are judged only once the display answers.
    if (!facts.composite)
      gaps.push_back("no Composite extension on the X server: no screenshot can be taken");
    if (!facts.xtest)
      gaps.push_back("no XTEST extension on the X server: no click or key can be posted");
  }
  if (std::string gap = accessibilityGap(facts.accessibility); !gap.empty())
    gaps.push_back(std::move(gap));
  return gaps;
}
