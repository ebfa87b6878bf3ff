#pragma once

#include <memory>

#include "platform/platform.h"

// The desktop named by DISPLAY. Without a reachable display every query
// answers as a desktop that grants nothing and shows nothing.
std::unique_ptr<Platform> makeX11Platform();
