#pragma once

#include <string>

// An application identifier lower-cased for the tier lookup, as the default
// Unicode lower-case mapping would have it for comparison with the ASCII
// identifiers of the policy tables.
std::string lowerCaseIdentifier(const std::string& identifier);
