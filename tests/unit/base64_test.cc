#include <gtest/gtest.h>

#include "text/base64.h"

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheStandardVectorsAndHighBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xff", "+/8="},
      {"\x80", "gA=="},
      {std::string_view("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(bytes(in)), out) << out;
}

// Every 12-bit half of a group goes through the table: each of the 4096
// values, and every length of tail, against the encoding done a bit at a
// time.
TEST(Base64, EveryHalfGroupAndTailMatchesABitwiseEncoding) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto bitwise = [&](const std::vector<uint8_t>& in) {
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (uint8_t b : in) {
      bits = bits << 8 | b;
      for (held += 8; held >= 6; held -= 6) out += alphabet[(bits >> (held - 6)) & 63];
    }
    if (held > 0) out += alphabet[(bits << (6 - held)) & 63];
    while (out.size() % 4) out += '=';
    return out;
  };
  std::vector<uint8_t> every;
  for (uint32_t v = 0; v < 4096; ++v) {
    const uint32_t group = v << 12 | (4095 - v);  // each value as either half
    every.insert(every.end(), {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)});
  }
  EXPECT_EQ(base64(every), bitwise(every));
  for (size_t tail = 1; tail <= 5; ++tail) {
    const std::vector<uint8_t> some(every.begin(), every.begin() + static_cast<long>(tail));
    EXPECT_EQ(base64(some), bitwise(some)) << tail;
  }
}

}  // namespace
