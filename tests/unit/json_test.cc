/*
 * Tests writeJson: keys sorted at every depth with no spaces, escaping that includes the slash,
 * and nullopt for invalid UTF-8. It also checks exact 64-bit integers and that JsonBase64 bytes
 * write the same text as their base64 string.
 */
#include "channel/json.h"

#include <gtest/gtest.h>

#include "text/base64.h"

TEST(WriteJson, SortsKeysAtEveryDepthAndStaysCompact) {
  JsonObject o{{"result", JsonObject{{"b", 1}, {"a", JsonArray{true, false, nullptr}}}},
               {"id", 12}};
  EXPECT_EQ(writeJson(o), R"({"id":12,"result":{"a":[true,false,null],"b":1}})");
}

TEST(WriteJson, EscapesQuoteBackslashSlashAndControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a/b", R"("a\/b")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\t\x01", R"("\n\t\u0001")"},
      {"\xC3\xA9\xF0\x9F\x99\x82", "\"\xC3\xA9\xF0\x9F\x99\x82\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson({{"k", c.in}}), "{\"k\":" + c.out + "}") << c.in;
}

// Refused: a stray 0xFF, a lead byte with no continuation, an encoded UTF-16 surrogate and an
// overlong two-byte slash.
TEST(WriteJson, RefusesInvalidUtf8SoNothingIsWritten) {
  for (std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF"})
    EXPECT_FALSE(writeJson({{"k", bad}}).has_value());
}

// INT64_MIN has no positive counterpart in int64, so writing its magnitude needs care; every digit
// must come out.
TEST(WriteJson, WritesExtremeIntegersExactly) {
  EXPECT_EQ(writeJson({{"id", INT64_MIN}}), R"({"id":-9223372036854775808})");
}

// Bytes given as base64 make the very line their base64 string makes,
// slashes escaped and padding kept: a screenshot's answer is unchanged.
TEST(WriteJson, Base64BytesWriteTheSameLineAsTheirText) {
  std::vector<std::vector<uint8_t>> cases = {{},
                                             {0xFF},
                                             {0xFF, 0xFF},
                                             {0xFF, 0xFF, 0xFF},
                                             {0xFB, 0xFF, 0xBF, 0x00},
                                             {'a', 'b', 'c', 'd', 'e'}};
  std::vector<uint8_t> noise(100000);
  uint32_t seed = 3;
  // The top byte of each state of a linear congruential generator gives the same 100000 bytes on
  // every run.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  cases.push_back(noise);
  // 0xFF bytes encode entirely as slashes, so every character of the base64 text must be escaped.
  cases.push_back(std::vector<uint8_t>(30000, 0xFF));  // nothing but slashes
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    const JsonObject asText{{"app", "x"}, {"data", base64(bytes)}, {"width", 3}};
    const JsonObject asBytes{{"app", "x"}, {"data", JsonBase64{shared}}, {"width", 3}};
    const auto expected = writeJson({{"id", 1}, {"result", asText}});
    ASSERT_TRUE(expected);
    EXPECT_EQ(writeJson({{"id", 1}, {"result", asBytes}}), expected);
  }
}
