/*
 * Tests PermissionPrompt::refusal, which takes an op name, the set of keys a request named and the
 * pane value it held. It returns no value when the request passes and "invalid_request" when it
 * does not. requestPermission passes only with exactly the keys id, op and pane, and a pane of
 * "screen" or "accessibility", matched case-sensitively. Any other op is refused only when it
 * holds a non-null pane.
 */
#include "policy/permission_prompt.h"

#include <gtest/gtest.h>

namespace {

using Keys = std::set<std::string>;
// Expected results: no value means the request passes, refused means it is turned away.
const std::optional<std::string> none;
const std::optional<std::string> refused = "invalid_request";

// Key set and pane are given separately, so a "pane" key holding null can be told apart from an
// absent key.
TEST(PermissionPrompt, AcceptsOnlyTheExactShape) {
  struct Case {
    std::string op;
    Keys keys;
    std::optional<std::string> pane;
    std::optional<std::string> expected;
  } cases[] = {
      {"requestPermission", {"id", "op", "pane"}, "screen", none},
      {"requestPermission", {"id", "op", "pane"}, "accessibility", none},
      {"requestPermission", {"id", "op", "pane"}, "camera", refused},
      {"requestPermission", {"id", "op", "pane"}, "Screen", refused},
      {"requestPermission", {"id", "op", "pane"}, none, refused},  // "pane": null
      {"requestPermission", {"id", "op"}, none, refused},
      {"requestPermission", {"id", "op", "pane", "app"}, "screen", refused},
      {"requestPermission", {}, "screen", refused},  // the key set could not be read
      {"status", {"id", "op"}, none, none},
      {"status", {"id", "op", "pane"}, "screen", refused},
      {"status", {"id", "op", "pane"}, none, none},  // a null pane is no pane
      {"screenshot", {"id", "op", "app", "pane"}, "accessibility", refused},
      {"screenshot", {"id", "op", "app"}, none, none},
      {"screenshot", {"id", "op", "app", "whatever"}, none, none},
      {"cancel", {"id", "op", "pane"}, "screen", refused},
      {"RequestPermission", {"id", "op", "pane"}, "screen", refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PermissionPrompt::refusal(c.op, c.keys, c.pane), c.expected)
        << c.op << " pane=" << c.pane.value_or("(none)") << " keys=" << c.keys.size();
  }
}

// Pins the op name and the exact set of fields that requestPermission must name.
TEST(PermissionPrompt, NamesItsOperationAndFields) {
  EXPECT_EQ(PermissionPrompt::op, "requestPermission");
  EXPECT_EQ(PermissionPrompt::fields(), (Keys{"id", "op", "pane"}));
}

}  // namespace
