// Base64 on any bytes: the text uses only the alphabet and padding, has the
// padded length, and decodes back to the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "require.h"
#include "text/base64.h"

namespace {

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A plain decoder that rejects anything out of place.
std::vector<uint8_t> decode(const std::string& text) {
  require(text.size() % 4 == 0, "the length is a multiple of four");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool lastGroup = i + 4 == text.size();
    int padding = 0;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        require(lastGroup && j >= 2, "padding only ends the last group");
        ++padding;
        v <<= 6;
        continue;
      }
      require(padding == 0, "nothing follows padding");
      const int d = valueOf(c);
      require(d >= 0, "only the alphabet is used");
      v = v << 6 | static_cast<uint32_t>(d);
    }
    bytes.push_back(static_cast<uint8_t>(v >> 16));
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(v >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(v));
    // Bits below the last byte are zero in the canonical form.
    if (padding == 1) require((v & 0xFF) == 0, "no stray bits before padding");
    if (padding == 2) require((v & 0xFFFF) == 0, "no stray bits before padding");
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string text = base64(bytes);
  require(text.size() == (size + 2) / 3 * 4, "the text has the padded length");
  require(decode(text) == bytes, "the text decodes to the bytes");
  return 0;
}
