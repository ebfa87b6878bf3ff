#include "text/utf8_repair.h"

#include <cstdint>

#include <simdjson.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range a second byte must lie in after this lead byte, which is the
// whole of well-formedness beyond "continuation bytes are 80..BF": it rules
// out overlong forms, surrogates and values past U+10FFFF.
struct Lead {
  int length;  // 0: not a lead byte
  uint8_t low, high;
};

Lead leadOf(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `i` form one well-formed character, or, when they do
// not, the length of the ill-formed subpart to replace (as a negative).
int scan(std::string_view s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  const Lead lead = leadOf(b);
  if (lead.length == 0) return -1;
  if (lead.length == 1) return 1;
  int taken = 1;
  for (int k = 1; k < lead.length; ++k) {
    if (i + k >= s.size()) return -taken;
    const auto c = static_cast<uint8_t>(s[i + k]);
    const uint8_t low = k == 1 ? lead.low : 0x80;
    const uint8_t high = k == 1 ? lead.high : 0xBF;
    if (c < low || c > high) return -taken;
    ++taken;
  }
  return taken;
}

}  // namespace

bool validUtf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  appendRepairedUtf8(bytes, out);
  return out;
}

void appendRepairedUtf8(std::string_view bytes, std::string& out) {
  if (validUtf8(bytes)) {
    out.append(bytes);
    return;
  }
  size_t i = 0;
  while (i < bytes.size()) {
    const int n = scan(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += -n;
    }
  }
}
