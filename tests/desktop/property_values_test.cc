// The decoders of X property values, on the bytes a client may put there.

#include "platform/x11/property_values.h"

#include <gtest/gtest.h>

namespace {

// Hands a decoder the string's raw bytes, embedded NULs included, as a pointer and a length; the
// string must outlive the value.
PropertyBytes bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Appends each word as four bytes in this machine's byte order, so le32({1, 2}) is eight bytes
// long.
std::string le32(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}

// Each case gives raw bytes, a property format, and the instance and class expected; only format 8
// is read as text.
TEST(PropertyValues, WmClassSplitsIntoInstanceAndClassAsUtf8) {
  struct Case {
    std::string raw;
    uint8_t format;
    std::string instance, className;
  } cases[] = {
      {std::string("xterm\0XTerm\0", 12), 8, "xterm", "XTerm"},
      {std::string("caf\xe9\0Caf\xe9\0", 10), 8, "caf\xc3\xa9", "Caf\xc3\xa9"},  // Latin-1
      {std::string("\xc3\xa9t\xc3\xa9\0\xc3\x89t\xc3\xa9", 12), 8, "\xc3\xa9t\xc3\xa9",
       "\xc3\x89t\xc3\xa9"},                  // already UTF-8
      {"lonely", 8, "lonely", ""},            // no class at all
      {std::string("a\0B", 3), 8, "a", "B"},  // class without its NUL
      {std::string("\0\0", 2), 8, "", ""},
      {std::string("xterm\0XTerm\0", 12), 32, "", ""},  // not text
  };
  for (const Case& c : cases) {
    WmClassNames names = wmClassNames(c.format, bytes(c.raw));
    EXPECT_EQ(names.instance, c.instance);
    EXPECT_EQ(names.className, c.className);
  }
}

// A trailing part shorter than a word is dropped: le32({7}) + "xy" is six bytes and yields the
// single word 7.
TEST(PropertyValues, WordsNeedFormat32AndWholeWords) {
  EXPECT_EQ(propertyWords(32, bytes(le32({1, 2}))), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(propertyWords(32, bytes(le32({7}) + "xy")), (std::vector<uint32_t>{7}));
  EXPECT_TRUE(propertyWords(8, bytes(le32({1}))).empty());
  EXPECT_TRUE(propertyWords(32, bytes("abc")).empty());
  EXPECT_TRUE(propertyWords(0, {}).empty());
}

TEST(PropertyValues, PidStateAndOpacityReadTheFirstWord) {
  EXPECT_EQ(netWmPidValue(32, bytes(le32({4242}))), 4242);
  // A pid of zero is no process, so it decodes to nothing, as does a wrong format or an empty
  // value.
  EXPECT_FALSE(netWmPidValue(32, bytes(le32({0}))));
  EXPECT_FALSE(netWmPidValue(32, bytes(le32({0x80000000u}))));  // no such process
  EXPECT_FALSE(netWmPidValue(8, bytes(le32({4242}))));
  EXPECT_FALSE(netWmPidValue(32, {}));
  // Only the first word counts: of {3, 0}, the state is 3.
  EXPECT_EQ(wmStateValue(32, bytes(le32({3, 0}))), 3u);
  EXPECT_FALSE(wmStateValue(32, bytes("ab")));
  // Opacity maps the full word range onto 0.0 to 1.0.
  EXPECT_EQ(opacityValue(32, bytes(le32({0xffffffffu}))), 1.0);
  EXPECT_EQ(opacityValue(32, bytes(le32({0}))), 0.0);
  EXPECT_FALSE(opacityValue(16, bytes(le32({0}))));
}

}  // namespace
