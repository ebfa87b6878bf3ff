#pragma once

// `desktop-helper --check`: whether the session it runs in has what the
// helper needs to see and drive applications. A host that starts the
// helper with a bare environment (an MCP client passes little more than
// PATH and HOME) gets a helper that serves, yet refuses every operation on
// an application "permission_missing" without saying why; this says why.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace SessionCheck {

// What --check writes and how it exits.
struct Report {
  std::string out;  // one line when nothing is missing
  std::string err;  // one line for each thing missing
  int status = 0;   // 0 when nothing is missing, 1 otherwise
};

// The report on what the platform says is missing.
Report report(const std::vector<std::string>& missing);

// Asks the platform, writes the report to stdout and stderr, and returns
// the exit status.
int run(Platform& platform);

}  // namespace SessionCheck
