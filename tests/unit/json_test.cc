#include "channel/json.h"

#include <gtest/gtest.h>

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

TEST(WriteJson, RefusesInvalidUtf8SoNothingIsWritten) {
  for (std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF"})
    EXPECT_FALSE(writeJson({{"k", bad}}).has_value());
}

TEST(WriteJson, WritesExtremeIntegersExactly) {
  EXPECT_EQ(writeJson({{"id", INT64_MIN}}), R"({"id":-9223372036854775808})");
}
