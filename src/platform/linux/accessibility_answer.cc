#include "platform/linux/accessibility_answer.h"

bool AccessibilityAnswer::due(Clock::time_point now) const {
  return !readAt_ || now - *readAt_ >= kFresh;
}

std::chrono::milliseconds AccessibilityAnswer::budget() const {
  return known_ ? kBudget : kFirstBudget;
}

void AccessibilityAnswer::record(Accessibility::Reach reach, Clock::time_point now) {
  readAt_ = now;
  switch (reach) {
    case Accessibility::Reach::noAnswer:
      return;
    // A stand-in bus counts as there: typing is then refused at the focus
    // check, which never believes it.
    case Accessibility::Reach::ready:
    case Accessibility::Reach::notGenuine:
      known_ = true;
      return;
    case Accessibility::Reach::noSessionBus:
    case Accessibility::Reach::noLauncher:
    case Accessibility::Reach::switchedOff:
    case Accessibility::Reach::noRegistry:
      known_ = false;
      return;
  }
}
