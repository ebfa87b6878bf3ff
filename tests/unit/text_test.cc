#include "actions/text.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace {

std::string units(int count) { return std::string(static_cast<size_t>(count), 'x'); }
const std::string kSmile = "\xF0\x9F\x99\x82";  // U+1F642, two UTF-16 units

}  // namespace

TEST(TypableText, AcceptsPrintableTextTabsAndLineFeeds) {
  for (const std::string& text :
       {std::string("hello"), std::string("a\tb\nc"), std::string("caf\xC3\xA9"), kSmile,
        units(500), units(498) + kSmile, std::string("\xEF\xBF\xBD")}) {
    EXPECT_TRUE(typableText(text)) << text;
  }
}

TEST(TypableText, RefusesAbsentEmptyLongAndInvalidText) {
  EXPECT_FALSE(typableText(std::nullopt));
  EXPECT_FALSE(typableText(std::string()));
  EXPECT_FALSE(typableText(units(501)));
  EXPECT_FALSE(typableText(units(499) + kSmile));          // the emoji counts as two units
  EXPECT_FALSE(typableText(std::string("\xC3")));          // truncated sequence
  EXPECT_FALSE(typableText(std::string("\xC0\xAF")));      // overlong slash
  EXPECT_FALSE(typableText(std::string("\xED\xA0\x80")));  // a surrogate
}

TEST(TypableText, RefusesControlAndFormatCharactersAnywhere) {
  const std::vector<std::string> refused = {
      "\r",                  // carriage return
      "\x1B",                // escape
      std::string(1, '\0'),  // null
      "\x7F",                // delete
      "\xC2\x85",            // next line (C1 control)
      "\xC2\xAD",            // soft hyphen
      "\xE2\x80\x8D",        // zero-width joiner
      "\xE2\x80\x8B",        // zero-width space
      "\xE2\x80\xAE",        // right-to-left override
      "\xE2\x81\xA6",        // left-to-right isolate
      "\xEF\xBB\xBF",        // byte-order mark
      "\xD8\x80",            // Arabic number sign
      "\xF0\x93\x90\xBF",    // U+1343F, Egyptian format control
      "\xF3\xA0\x80\x81",    // language tag
      "\xF3\xA0\x81\xBF",    // cancel tag
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(typableText("ok " + c)) << "refused character inside";
    EXPECT_FALSE(typableText(c + units(10))) << "refused character first";
  }
  // An emoji sequence joined with U+200D.
  EXPECT_FALSE(typableText(kSmile + "\xE2\x80\x8D" + kSmile));
}

TEST(RefusedCharacter, FollowsTheCategoryBoundaries) {
  struct Case {
    char32_t scalar;
    bool refused;
  };
  const std::vector<Case> cases = {
      {U'\t', false},
      {U'\n', false},
      {0x0B, true},
      {0x1F, true},
      {0x20, false},
      {0x7E, false},
      {0x7F, true},
      {0x9F, true},
      {0xA0, false},
      {0xAC, false},
      {0xAD, true},
      {0xAE, false},
      {0x05FF, false},
      {0x0605, true},
      {0x0606, false},
      {0x200A, false},
      {0x200B, true},
      {0x200F, true},
      {0x2010, false},
      {0x2029, false},
      {0x202A, true},
      {0x2065, false},
      {0x2066, true},
      {0x206F, true},
      {0xFEFE, false},
      {0xFFF8, false},
      {0xFFF9, true},
      {0xFFFB, true},
      {0xFFFC, false},
      {0x1D172, false},
      {0x1D17A, true},
      {0x1D17B, false},
      {0xE0000, false},
      {0xE0001, true},
      {0xE0002, false},
      {0xE001F, false},
      {0xE0020, true},
      {0xE007F, true},
      {0xE0080, false},
      {0x1F642, false},
      // Noncharacters: U+FDD0..U+FDEF and the last two of every plane.
      {0xFDCF, false},
      {0xFDD0, true},
      {0xFDEF, true},
      {0xFDF0, false},
      {0xFFFD, false},
      {0xFFFE, true},
      {0xFFFF, true},
      {0x1FFFD, false},
      {0x1FFFE, true},
      {0x1FFFF, true},
      {0x10000, false},
      {0xEFFFF, true},
      {0x10FFFD, false},
      {0x10FFFE, true},
      {0x10FFFF, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusedCharacter(c.scalar), c.refused) << std::hex << static_cast<uint32_t>(c.scalar);
  }
}

TEST(Utf16, RoundTripsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16(U'a'), u"a");
  EXPECT_EQ(utf16(0x1F642), std::u16string({0xD83D, 0xDE42}));
  EXPECT_EQ(decodeUtf16(std::u16string({0xD83D, 0xDE42})), kSmile);
  EXPECT_EQ(decodeUtf16(std::u16string({0xD83D})), "\xEF\xBF\xBD");
  EXPECT_EQ(decodeUtf16(std::u16string({0xDE42, u'b'})),
            "\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decodeUtf8(kSmile), std::u32string({0x1F642}));
}

TEST(Utf16, ScalarsAreExactOrNothing) {
  EXPECT_EQ(utf16Scalars(std::u16string({u'a', 0xD83D, 0xDE42})), std::u32string({U'a', 0x1F642}));
  EXPECT_EQ(utf16Scalars(u""), std::u32string());
  for (const std::u16string& unpaired :
       {std::u16string({0xD83D}), std::u16string({0xDE42, u'b'}), std::u16string({0xD83D, u'b'})})
    EXPECT_EQ(utf16Scalars(unpaired), std::nullopt);
}

TEST(PastableText, OneLineOfTextOnly) {
  struct Case {
    std::string text;
    bool pastable;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"hello world", true},
      {"caf\xC3\xA9 " + kSmile, true},
      {"a\tb", false},
      {"touch FILE\n", false},
      {"a\rb", false},
      {"\x1B[201~", false},
      {std::string(1, '\0'), false},
      {"\xC2\x85", false},          // next line (C1 control)
      {"a\xE2\x80\xA8", false},     // line separator
      {"a\xE2\x80\xA9", false},     // paragraph separator
      {"\xE2\x80\xAE", false},      // right-to-left override
      {"\xC3", false},              // truncated sequence
  };
  for (const Case& c : cases) EXPECT_EQ(pastableText(c.text), c.pastable) << c.text;
}
