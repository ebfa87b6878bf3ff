#pragma once

// What a session's accessibility lacks, said so that a person can put it
// right (--check and the MCP server at start); every Linux backend reads
// the same buses, so each says it the same way.

#include <string>

#include "platform/linux/atspi_focus.h"

// One line for what stops `reach` short of ready; empty when ready.
std::string accessibilityGap(Accessibility::Reach reach);
