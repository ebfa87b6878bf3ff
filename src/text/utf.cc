/*
 * Converts between UTF-8, UTF-16 and Unicode scalars. appendUtf8 encodes one scalar, decodeUtf8
 * decodes only text that validUtf8 accepts, and utf16 splits a scalar into units. A shared walk
 * over UTF-16 pairs serves both decodeUtf16, which turns lone surrogates into U+FFFD, and
 * utf16Scalars, which rejects them.
 */
#include "text/utf.h"

#include "text/utf8_repair.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

// The byte count follows from the value: U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
  if (!validUtf8(bytes)) return std::nullopt;
  std::u32string scalars;
  size_t i = 0;
  while (i < bytes.size()) {
    // In valid text the lead byte alone tells the length.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Lead bytes below 0xE0 open two-byte sequences, below 0xF0 three, and the rest four.
    const size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    scalars += c;
    i += extra + 1;
  }
  return scalars;
}

std::u16string utf16(char32_t scalar) {
  if (scalar < 0x10000) return std::u16string(1, static_cast<char16_t>(scalar));
  // U+1F600 gives v=0xF600, so the units are 0xD83D and 0xDE00.
  const char32_t v = scalar - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

namespace {

// The scalar that starts at units[i], moving i past it; an unpaired
// surrogate comes back as itself. The one walk over UTF-16 pairs.
char32_t takeUtf16(std::u16string_view units, size_t& i) {
  const char32_t u = units[i++];
  // A high surrogate is combined only when a low one follows it. Otherwise it, or a lone low one,
  // is returned unchanged with i moved on by one unit.
  if (u >= 0xD800 && u <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
    return 0x10000 + ((u - 0xD800) << 10) + (units[i++] - 0xDC00);
  return u;
}

}  // namespace

std::string decodeUtf16(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size();) {
    const char32_t c = takeUtf16(units, i);
    appendUtf8(out, isSurrogate(c) ? kReplacement : c);
  }
  return out;
}

std::optional<std::u32string> utf16Scalars(std::u16string_view units) {
  std::u32string scalars;
  for (size_t i = 0; i < units.size();) {
    const char32_t c = takeUtf16(units, i);
    if (isSurrogate(c)) return std::nullopt;
    scalars += c;
  }
  return scalars;
}
