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

}  // namespace
