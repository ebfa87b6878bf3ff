/*
 * Checks Focus::keyboardRefusal with process 42 as the target. A missing focused process or an
 * unknown subrole gives focus_unknown, even when another process is focused. A different known
 * process gives focus_elsewhere. On the target, only the exact, case-sensitive AXSecureTextField
 * subrole is refused, so a lower-case spelling or no subrole passes.
 */
#include "policy/focus.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::optional<int32_t> focusedPid;
  std::optional<std::string> subrole;
  bool subroleKnown;
  std::optional<std::string> refusal;
};

TEST(FocusKeyboardRefusal, Table) {
  // The target is always process 42.
  const std::vector<Case> cases = {
      {42, "AXSearchField", true, std::nullopt},
      {42, "AXSecureTextField", true, "secure_field"},
      {42, std::nullopt, true, std::nullopt},
      {42, "AXTextField", true, std::nullopt},
      {42, "axsecuretextfield", true, std::nullopt},
      {std::nullopt, std::nullopt, true, "focus_unknown"},
      {std::nullopt, "AXSecureTextField", false, "focus_unknown"},
      {42, std::nullopt, false, "focus_unknown"},
      {7, "AXTextField", false, "focus_unknown"},
      {7, "AXSecureTextField", true, "focus_elsewhere"},
      {7, std::nullopt, true, "focus_elsewhere"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Focus::keyboardRefusal(42, c.focusedPid, c.subrole, c.subroleKnown), c.refusal)
        << c.focusedPid.value_or(-1) << " " << c.subrole.value_or("(none)") << " "
        << c.subroleKnown;
  }
}

}  // namespace
