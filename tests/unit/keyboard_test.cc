/*
 * Tests pin keyCodes() to one fixed table of 59 name-to-code entries that is looked up by exact
 * name. They also check how unicodeChunks splits UTF-8 text into UTF-16 chunks. A chunk holds at
 * most sixteen units, never splits a surrogate pair, and ends after a tab or line feed. Decoding
 * the chunks one by one and joining them must give back the input. The helpers in the unnamed
 * namespace build repeated input, list chunk lengths and rebuild the text from the chunks.
 */
#include "actions/keyboard.h"

#include <gtest/gtest.h>

#include "text/utf.h"

// Equality with the full map fails on any added, missing or changed entry; the separate size check
// gives a plain count when the tables differ.
TEST(KeyCodes, HoldsExactlyTheAnsiTable) {
  // clang-format off
  const std::unordered_map<std::string, uint16_t> expected = {
      {"a", 0},   {"s", 1},   {"d", 2},   {"f", 3},   {"h", 4},   {"g", 5},   {"z", 6},
      {"x", 7},   {"c", 8},   {"v", 9},   {"b", 11},  {"q", 12},  {"w", 13},  {"e", 14},
      {"r", 15},  {"y", 16},  {"t", 17},  {"1", 18},  {"2", 19},  {"3", 20},  {"4", 21},
      {"6", 22},  {"5", 23},  {"=", 24},  {"9", 25},  {"7", 26},  {"-", 27},  {"8", 28},
      {"0", 29},  {"]", 30},  {"o", 31},  {"u", 32},  {"[", 33},  {"i", 34},  {"p", 35},
      {"return", 36},         {"l", 37},  {"j", 38},  {"'", 39},  {"k", 40},  {";", 41},
      {",", 43},  {"/", 44},  {"n", 45},  {"m", 46},  {".", 47},  {"tab", 48},
      {"space", 49},          {"delete", 51},         {"escape", 53},         {"home", 115},
      {"pageUp", 116},        {"forwardDelete", 117}, {"end", 119},           {"pageDown", 121},
      {"left", 123},          {"right", 124},         {"down", 125},          {"up", 126},
  };
  // clang-format on
  EXPECT_EQ(keyCodes().size(), 59u);
  EXPECT_EQ(keyCodes(), expected);
}

TEST(KeyCodes, NamesMatchExactly) {
  // Each of these must be missing: names that differ from an entry only in case ("Return",
  // "pageup", "A"), names outside the table, and the empty string.
  for (const char* name : {"Return", "pageup", "A", "\\", "`", "f1", "command", "shift", ""}) {
    EXPECT_EQ(keyCodes().count(name), 0u) << name;
  }
}

namespace {

// A count of zero or less returns an empty string.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Lengths are in UTF-16 units, so kSmile counts as two.
std::vector<size_t> sizes(const std::vector<std::u16string>& chunks) {
  std::vector<size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

// Each chunk is decoded on its own, so the joined result equals the input only when every chunk
// decodes to its own share of the text.
std::string joined(const std::vector<std::u16string>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += decodeUtf16(c);
  return out;
}

const std::string kSmile = "\xF0\x9F\x99\x82";  // U+1F642, two UTF-16 units

}  // namespace

TEST(UnicodeChunks, CutsAtSixteenUnitsWithoutSplittingAPair) {
  struct Case {
    std::string text;
    std::vector<size_t> sizes;
  };
  // Worked cases: fifteen a's plus kSmile would need 17 units, so the chunk stops at 15 and the
  // pair with "b" makes 3. Fourteen a's plus the pair fill exactly 16, leaving "b" alone. Nine
  // smiles are 18 units, so 8 pairs make 16 and the last pair makes 2. "alice\t" is 6 units,
  // ending at its tab.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {1}},
      {repeated("a", 16), {16}},
      {repeated("a", 17), {16, 1}},
      {repeated("a", 40), {16, 16, 8}},
      // The pair would straddle the boundary, so it opens the next chunk.
      {repeated("a", 15) + kSmile + "b", {15, 3}},
      {repeated("a", 14) + kSmile + "b", {16, 1}},
      {repeated(kSmile, 9), {16, 2}},
      {repeated("\xC3\xA9", 17), {16, 1}},  // two-byte UTF-8, one unit each
      // A tab or a line feed ends its chunk.
      {"alice\thunter2", {6, 7}},
      {"a\n\nb", {2, 1, 1}},
      {"\t", {1}},
      {repeated("a", 15) + "\t" + "b", {16, 1}},
      {repeated("a", 16) + "\n", {16, 1}},
  };
  for (const auto& c : cases) {
    const auto chunks = unicodeChunks(c.text);
    EXPECT_EQ(sizes(chunks), c.sizes) << c.text;
    EXPECT_EQ(joined(chunks), c.text) << c.text;
  }
}

// The second chunk must start with both halves of the pair, the high surrogate first, so neither
// chunk carries half a character.
TEST(UnicodeChunks, EveryChunkDecodesOnItsOwn) {
  const std::string text = repeated("a", 15) + kSmile + "b";
  const auto chunks = unicodeChunks(text);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(decodeUtf16(chunks[0]), repeated("a", 15));
  EXPECT_EQ(decodeUtf16(chunks[1]), kSmile + "b");
  EXPECT_EQ(chunks[1][0], 0xD83D);
  EXPECT_EQ(chunks[1][1], 0xDE42);
}
