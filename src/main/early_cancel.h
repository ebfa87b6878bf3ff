#pragma once

#include <string_view>

// Whether the line is a JSON object whose "op" is the string "cancel".
// Anything else, unparsable text included, is simply not a cancel. The line
// need not be a valid request and may be of any length.
bool asksToCancel(std::string_view line);
