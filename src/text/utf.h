#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between the encodings the helper meets: UTF-8 on the wire,
// UTF-16 units in key events.

// The scalars of strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), or empty when the bytes are not such text.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);

// One scalar (not a surrogate, at most U+10FFFF) appended as UTF-8.
void appendUtf8(std::string& out, char32_t scalar);

// One scalar as UTF-16: one unit, or a surrogate pair above U+FFFF.
std::u16string utf16(char32_t scalar);

// UTF-16 units back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string decodeUtf16(std::u16string_view units);

// The scalars of UTF-16 units, or empty when a surrogate is unpaired: for
// text that must be taken exactly or not at all.
std::optional<std::u32string> utf16Scalars(std::u16string_view units);
