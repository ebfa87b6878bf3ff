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

// Whether typing the chunk may move the keyboard focus by itself: a tab
// or a line feed (a return: it may submit a form, close a dialog or open
// one). Other characters only edit the field that has the focus.
bool mayMoveFocus(const std::u16string& chunk);
