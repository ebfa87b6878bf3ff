#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The key names "press_key" accepts, with their virtual key codes (the key
// positions of the ANSI layout).
const std::unordered_map<std::string, uint16_t>& keyCodes();

// A text cut into pieces of at most 16 UTF-16 units, one synthetic
// keystroke each, never splitting a surrogate pair; a tab or a line feed
// ends its chunk. The text must be valid UTF-8.
std::vector<std::u16string> unicodeChunks(const std::string& text);
