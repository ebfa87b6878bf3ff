#pragma once

#include <string>
#include <string_view>

// Whether the bytes are strict UTF-8: no overlong forms, surrogates or values
// past U+10FFFF.
bool validUtf8(std::string_view bytes);

// The bytes as valid UTF-8: each maximal ill-formed subpart (the longest
// prefix of a well-formed sequence that cannot be completed, or a single
// byte that starts none) becomes one U+FFFD.
std::string repairUtf8(std::string_view bytes);
// The same, appended to `out`.
void appendRepairedUtf8(std::string_view bytes, std::string& out);
