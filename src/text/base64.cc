#include "text/base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: half a group of three bytes is
// one lookup, which is about twice as fast as a character at a time.
using CharPairs = std::array<std::array<char, 2>, 4096>;
constexpr CharPairs makeCharPairs() {
  CharPairs pairs{};
  for (size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return pairs;
}
constexpr CharPairs kCharPairs = makeCharPairs();

uint32_t groupOf(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
}

// The four characters of a whole group of three bytes.
void writeGroup(uint32_t group, char* out) {
  std::memcpy(out, kCharPairs[group >> 12].data(), 2);
  std::memcpy(out + 2, kCharPairs[group & 0xfff].data(), 2);
}

// The last one or two bytes, padded: its four sextets, 64 for padding.
std::array<uint32_t, 4> tailSextets(const uint8_t* bytes, size_t rest) {
  const uint32_t v = static_cast<uint32_t>(bytes[0]) << 16 | (rest == 2 ? bytes[1] << 8 : 0);
  return {v >> 18, (v >> 12) & 63, rest == 2 ? (v >> 6) & 63 : 64, 64};
}

char sextetChar(uint32_t sextet) { return sextet == 64 ? '=' : kAlphabet[sextet]; }

}  // namespace

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string out(base64Size(bytes.size()), '\0');
  base64Into(bytes.data(), bytes.size(), out.data());
  return out;
}

void base64Into(const uint8_t* bytes, size_t size, char* out) {
  size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) writeGroup(groupOf(bytes + i), out);
  if (size > i)
    for (uint32_t sextet : tailSextets(bytes + i, size - i)) *out++ = sextetChar(sextet);
}
