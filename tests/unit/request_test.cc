/*
 * Tests decodeRequest, which parses one JSON line into a Request record and the set of top-level
 * keys the line named. It returns no value unless the line is a single object with an integer id
 * and a string op, with every known field of its own type. Integer fields take whole numbers in
 * any notation inside the int64 range. x and y take the nearest double. Numbers under other keys
 * have no size limit but must be well formed. Null and unknown keys appear only in the key set,
 * and the first of two equal keys wins.
 */
#include "channel/request.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Keys = std::set<std::string>;

// Only id and op were named, so the key set has two entries and every optional field stays empty.
TEST(DecodeRequest, MinimalRequestHasEveryOptionalFieldEmpty) {
  auto d = decodeRequest(R"({"id":7,"op":"status"})");
  ASSERT_TRUE(d);
  const Request& r = d->request;
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.op, "status");
  EXPECT_FALSE(r.app || r.approved || r.screenshotId || r.x || r.y || r.button || r.count ||
               r.direction || r.amount || r.text || r.key || r.modifiers || r.pane);
  EXPECT_EQ(d->keys, (Keys{"id", "op"}));
}

// The null pane and the unknown "extra" still enter the key set, which is how a caller tells
// "pane":null apart from no pane.
TEST(DecodeRequest, NullAndUnknownKeysAreInTheKeySetButNotTheRecord) {
  auto d = decodeRequest(R"({"id":7,"op":"status","pane":null,"extra":4})");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->request.pane);
  EXPECT_EQ(d->keys, (Keys{"id", "op", "pane", "extra"}));
}

TEST(DecodeRequest, ReadsEveryFieldByItsExactName) {
  auto d = decodeRequest(
      R"({"id":-3,"op":"","app":"a.b","approved":["x","y"],"screenshotId":"S","x":12,)"
      R"("y":12.75,"button":"left","count":2,"direction":"up","amount":10,"text":"h\u00e9\/",)"
      R"("key":"a","modifiers":[],"pane":"screen"})");
  ASSERT_TRUE(d);
  const Request& r = d->request;
  EXPECT_EQ(r.id, -3);
  EXPECT_EQ(r.op, "");
  EXPECT_EQ(r.app, "a.b");
  EXPECT_EQ(r.approved, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.screenshotId, "S");
  EXPECT_EQ(r.x, 12.0);
  EXPECT_EQ(r.y, 12.75);
  EXPECT_EQ(r.button, "left");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.direction, "up");
  EXPECT_EQ(r.amount, 10);
  EXPECT_EQ(r.text, "h\xC3\xA9/");
  EXPECT_EQ(r.key, "a");
  // An empty list is present, unlike an absent one.
  ASSERT_TRUE(r.modifiers);
  EXPECT_TRUE(r.modifiers->empty());
  EXPECT_EQ(r.pane, "screen");
}

// 1.0 and 1e3 pass because their values are whole, and -0 gives 0. Both ends of the int64 range
// are accepted.
TEST(DecodeRequest, AcceptsWholeNumbersInAnyNotationAndTheInt64Range) {
  struct Case {
    const char* line;
    int64_t id;
  } cases[] = {
      {R"({"id":1.0,"op":"s"})", 1},
      {R"({"id":1e3,"op":"s"})", 1000},
      {R"({"id":-0,"op":"s"})", 0},
      {R"({"id":9223372036854775807,"op":"s"})", INT64_MAX},
      {R"({"id":-9223372036854775808,"op":"s"})", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto d = decodeRequest(c.line);
    ASSERT_TRUE(d) << c.line;
    EXPECT_EQ(d->request.id, c.id) << c.line;
  }
  auto d = decodeRequest(R"({"id":1,"op":"s","count":2.0,"amount":-1})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->request.count, 2);
  EXPECT_EQ(d->request.amount, -1);
}

// Whole-line shape, id and op, known fields of the wrong type, and text that is not UTF-8 each
// make the line fail as a whole.
TEST(DecodeRequest, RefusesEverythingThatIsNotARequestObject) {
  const char* lines[] = {
      "",
      " ",
      R"({"id":1,"op":"status")",
      R"({"id":1,"op":"status"}x)",
      R"({"id":1,"op":"status"}{})",
      R"({"id":1,"op":"status"} // note)",
      R"({'id':1,'op':'status'})",
      R"([{"id":1,"op":"status"}])",
      R"("status")",
      "3",
      "true",
      "null",
      // id and op
      R"({"op":"status"})",
      R"({"id":null,"op":"status"})",
      R"({"id":1})",
      R"({"id":1,"op":null})",
      R"({"ID":1,"op":"status"})",
      R"({"id":"1","op":"status"})",
      R"({"id":1.5,"op":"status"})",
      R"({"id":9223372036854775808,"op":"status"})",
      R"({"id":-9223372036854775809,"op":"status"})",
      R"({"id":1e19,"op":"status"})",
      R"({"id":true,"op":"status"})",
      R"({"id":1,"op":3})",
      R"({"id":1,"op":["status"]})",
      // optional fields of the wrong type
      R"({"id":1,"op":"click","x":"12"})",
      R"({"id":1,"op":"click","y":true})",
      R"({"id":1,"op":"setApproved","approved":"a.b"})",
      R"({"id":1,"op":"setApproved","approved":["a",1]})",
      R"({"id":1,"op":"press_key","modifiers":["shift",null]})",
      R"({"id":1,"op":"click","count":1.5})",
      R"({"id":1,"op":"scroll","amount":"2"})",
      R"({"id":1,"op":"screenshot","app":7})",
      R"({"id":1,"op":"status","pane":{}})",
      R"({"id":1,"op":"type_text","text":["a"]})",
      // not UTF-8
      "{\"id\":1,\"op\":\"st\xFF\"}",
  };
  // A single bad field refuses the whole line, not just that field.
  for (const char* line : lines) EXPECT_FALSE(decodeRequest(line)) << line;
}

// huge is ten to the 400th, beyond both int64 and the largest double. It is ignored under "n",
// becomes +inf in x, and refuses the line in id or count. 1e-400 underflows to 0 in x.
// 18446744073709551617 is one past 2^64 and rounds to the double 2^64.
TEST(DecodeRequest, NumbersOfAnySizeCostOnlyTheFieldThatCannotHoldThem) {
  const std::string huge = "1" + std::string(400, '0');  // past 64 bits and past a double
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string line;
    bool decodes;
    double x;  // when it decodes
  } cases[] = {
      // In keys that name no field, no number is too large or too small.
      {R"({"id":5,"op":"status","n":)" + huge + "}", true, 0},
      {R"({"id":5,"op":"status","n":-)" + huge + ".5e99999}", true, 0},
      {R"({"id":5,"op":"status","n":[1e400,{"m":-1e-400}]})", true, 0},
      {R"({"id":5,"op":"status","n":18446744073709551616})", true, 0},
      // "x" reads any number as the nearest double.
      {R"({"id":5,"op":"click","x":)" + huge + "}", true, inf},
      {R"({"id":5,"op":"click","x":-1e400})", true, -inf},
      {R"({"id":5,"op":"click","x":1e-400})", true, 0},
      {R"({"id":5,"op":"click","x":18446744073709551617})", true, 18446744073709551617.0},
      {R"({"id":5,"op":"click","x":12.5E+1})", true, 125},
      // Integer fields still refuse what no 64-bit integer holds.
      {R"({"id":)" + huge + R"(,"op":"status"})", false, 0},
      {R"({"id":1e400,"op":"status"})", false, 0},
      {R"({"id":5,"op":"click","count":)" + huge + "}", false, 0},
      {R"({"id":5,"op":"scroll","amount":-1e400})", false, 0},
      // A number is still checked for its form wherever it is.
      {R"({"id":5,"op":"status","n":01})", false, 0},
      {R"({"id":5,"op":"status","n":1.})", false, 0},
      {R"({"id":5,"op":"status","n":-})", false, 0},
      {R"({"id":5,"op":"status","n":1e})", false, 0},
      {R"({"id":5,"op":"status","n":+1})", false, 0},
      {R"({"id":5,"op":"status","n":.5})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    auto d = decodeRequest(c.line);
    ASSERT_EQ(d.has_value(), c.decodes);
    if (!d) continue;
    EXPECT_EQ(d->request.id, 5);
    // x is compared only for click lines; the status lines carry no x.
    if (d->request.op == "click") {
      EXPECT_EQ(d->request.x, c.x);
    }
  }
}

// The key set has one "op" although the line names it twice, and the record keeps the first value,
// "cancel".
TEST(DecodeRequest, TheFirstOfTwoEqualKeysWins) {
  auto d = decodeRequest(R"({"id":1,"op":"cancel","op":"status"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->request.op, "cancel");
  EXPECT_EQ(d->keys, (Keys{"id", "op"}));
}

}  // namespace
