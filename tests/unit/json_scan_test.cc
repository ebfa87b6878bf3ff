/*
 * Checks JsonScan and isJsonText against simdjson's DOM parser, both on the whole text and fed one
 * byte at a time. It then checks the nesting limit kMaxDepth and how the scanner picks out the
 * top-level op string.
 */
#include "channel/json_scan.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace {

// The strict parser's verdict, for texts whose numbers it can hold.
bool strictParserAccepts(const std::string& text) {
  // A text simdjson fails to parse for any reason counts as refused.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  return parser.parse(text).get(root) == simdjson::SUCCESS;
}

// Feeds the text a byte at a time: no piece boundary may change the verdict.
bool acceptsBytewise(const std::string& text) {
  JsonScan scan;
  for (char c : text) scan.feed(std::string_view(&c, 1));
  return scan.finish();
}

// The refused texts cover trailing commas, malformed numbers, partial literals, lone or mismatched
// surrogates, raw control bytes inside strings, comments and trailing data.
TEST(JsonScan, AgreesWithAStrictParser) {
  const std::string texts[] = {
      "{}",
      "[]",
      "0",
      "-0",
      "1.5e-3",
      "-12E+2",
      "\"\"",
      "true",
      "false",
      "null",
      " {} ",
      "{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\\n\\/\"}",
      "[1,2,3]",
      "[[],[[]]]",
      "{\"a\":{}}",
      "\"\\ud83d\\ude00\"",
      // and what it refuses
      "",
      " ",
      "{",
      "}",
      "[",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\" 1}",
      "{1:2}",
      "{'a':1}",
      "[1 2]",
      "{}{}",
      "{} x",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e+",
      "0x1",
      "tru",
      "truee",
      "nul",
      "True",
      "\"a",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud83d\"",
      "\"\\ud83dx\"",
      "\"\\ud83d\\u0041\"",
      "\"\\ude00\"",
      std::string("\"a\0b\"", 5),
      "\"a\tb\"",
      "\"a\nb\"",
      "[1]\x01",
      "// c\n{}",
      "{\"a\":1 /* c */}",
      "NaN",
      "Infinity",
      "[-]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isJsonText(text), strictParserAccepts(text));
    EXPECT_EQ(acceptsBytewise(text), strictParserAccepts(text));
  }
}

// Arrays one below, at and one above kMaxDepth must match simdjson's verdict, so both place the
// limit at the same depth. Objects nested one level too deep are refused outright.
TEST(JsonScan, NestsAsDeepAsAStrictParserAndNoDeeper) {
  for (size_t depth : {JsonScan::kMaxDepth - 1, JsonScan::kMaxDepth, JsonScan::kMaxDepth + 1}) {
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(isJsonText(text), strictParserAccepts(text)) << depth;
  }
  const std::string objects = [] {
    std::string t;
    for (size_t i = 0; i < JsonScan::kMaxDepth + 1; ++i) t += "{\"a\":";
    return t + "1" + std::string(JsonScan::kMaxDepth + 1, '}');
  }();
  EXPECT_FALSE(isJsonText(objects));
}

// Only the first op key directly in the top object counts, and both key and value are read after
// unescaping. A string value is kept as UTF-8 only up to 16 bytes: eight é plus a digit is 17
// bytes and gives an empty string, as does a non-string value. With no such key, or no top object,
// op() is nullopt.
TEST(JsonScan, ReadsOnlyTheFirstTopLevelOp) {
  struct Case {
    std::string text;
    std::optional<std::string> op;
  } cases[] = {
      {R"({"op":"cancel"})", "cancel"},
      {R"({"a":{"op":"x"},"op":"status"})", "status"},  // nested keys are not it
      {R"({"a":["op","x"],"op":"s"})", "s"},
      {R"({"\u006fp":"c\u0061ncel"})", "cancel"},  // both unescaped
      {R"({"op":"cancel","op":"status"})", "cancel"},
      // Escaped as the decoded line holds it, so also its length in bytes.
      {R"({"op":"\u00e9"})", "\xc3\xa9"},
      {R"({"op":"cRRRnc\u2066l066l"})", "cRRRnc\xe2\x81\xa6l066l"},
      {R"({"op":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},
      {R"({"op":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e90"})", ""},  // 17 bytes
      {R"({"op":"0123456789abcdef"})", "0123456789abcdef"},                   // the longest kept
      {R"({"op":"0123456789abcdefg"})", ""},
      {R"({"op":1})", ""},
      {R"({"op":null})", ""},
      {R"({"op":{"op":"cancel"}})", ""},
      {R"({"opx":"cancel"})", std::nullopt},
      {R"(["op","cancel"])", std::nullopt},
      {R"("op")", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonScan scan;
    scan.feed(c.text);
    EXPECT_TRUE(scan.finish()) << c.text;
    EXPECT_EQ(scan.op(), c.op) << c.text;
  }
}

}  // namespace
