#pragma once

// What a session lacks for the X11 backend, said so that a person can put
// it right: the --check switch prints it, and the MCP server shows it when
// it starts. Hosts often start the helper with a bare environment (an MCP
// client passes little more than PATH and HOME), where every operation on
// an application would only be refused "permission_missing".

#include <string>
#include <vector>

#include "platform/linux/accessibility_gap.h"

// What was found, each fact read only when those before it allow.
struct SessionFacts {
  std::string display;  // DISPLAY as set; empty when unset
  bool displayAnswers = false;
  bool composite = false;
  bool xtest = false;
  bool wayland = false;
  Accessibility::Reach accessibility = Accessibility::Reach::noSessionBus;
};

// One line for each thing missing, in the order a person would fix them;
// empty when the session has everything.
std::vector<std::string> sessionGaps(const SessionFacts& facts);
