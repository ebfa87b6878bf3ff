#include "actions/text.h"

#include <algorithm>
#include <array>

#include "text/utf.h"

namespace {

constexpr size_t kMaxTextUnits = 500;

struct Range {
  char32_t first;
  char32_t last;
};

// General category Cf (format characters), Unicode 16.0.
constexpr std::array<Range, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero-width space, joiners, directional marks
    {0x202A, 0x202E},    // directional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // directional isolates, deprecated format controls
    {0xFEFF, 0xFEFF},    // byte-order mark
    {0xFFF9, 0xFFFB},    // interlinear annotation controls
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol beams, ties, slurs, phrases
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
}};

bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool isFormat(char32_t c) {
  return std::any_of(kFormatCharacters.begin(), kFormatCharacters.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// U+FDD0..U+FDEF and the last two code points of every plane: reserved
// for a program's internal use, never interchanged, and without a key
// symbol in the keymaps of Linux desktops, so they could never be typed.
bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

size_t utf16Length(const std::u32string& scalars) {
  size_t units = 0;
  for (char32_t c : scalars) units += c > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

bool refusedCharacter(char32_t scalar) {
  if (scalar == U'\t' || scalar == U'\n') return false;
  return isControl(scalar) || isFormat(scalar) || isNoncharacter(scalar);
}

bool typableText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  const auto scalars = decodeUtf8(*text);
  if (!scalars || utf16Length(*scalars) > kMaxTextUnits) return false;
  return std::none_of(scalars->begin(), scalars->end(), refusedCharacter);
}

bool pastableText(const std::string& text) {
  const auto scalars = decodeUtf8(text);
  if (!scalars) return false;
  return std::none_of(scalars->begin(), scalars->end(), [](char32_t c) {
    return c == U'\t' || c == U'\n' || c == 0x2028 || c == 0x2029 || refusedCharacter(c);
  });
}

size_t leadingUnits(const std::u16string& text, size_t characters) {
  size_t units = 0;
  for (size_t n = 0; n < characters && units < text.size(); ++n) {
    const bool pair = units + 1 < text.size() && text[units] >= 0xD800 && text[units] <= 0xDBFF &&
                      text[units + 1] >= 0xDC00 && text[units + 1] <= 0xDFFF;
    units += pair ? 2 : 1;
  }
  return units;
}
