#pragma once

#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// The RandR monitors (id = the monitor's first output), or the whole root
// as one display when RandR cannot say.
std::vector<SharedDisplay> displaysOf(X11Connection& x);
