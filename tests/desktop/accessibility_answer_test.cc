// What the checks take the session's accessibility to be, read by read: a
// read that ran out of time keeps the last definite answer, and leaves
// nothing known when there was none.

#include <gtest/gtest.h>

#include "platform/linux/accessibility_answer.h"

namespace {

using Reach = Accessibility::Reach;
using namespace std::chrono_literals;

// Every case starts from a fresh answer with nothing known. A noAnswer read never changes known():
// it keeps whatever the last definite read gave, or stays empty. ready makes it true. switchedOff,
// noRegistry, noSessionBus and noLauncher each make it false, even right after ready. In the last
// case the answer ends true after switchedOff, notGenuine and noAnswer, so notGenuine counts as on
// here.
TEST(AccessibilityAnswer, ATimeoutIsNeitherOnNorOff) {
  struct Case {
    const char* what;
    std::vector<Reach> reads;
    std::optional<bool> known;
  };
  const std::vector<Case> cases = {
      {"nothing read yet", {}, std::nullopt},
      {"only timeouts", {Reach::noAnswer, Reach::noAnswer}, std::nullopt},
      {"on, then late", {Reach::ready, Reach::noAnswer, Reach::noAnswer}, true},
      {"off, then late", {Reach::switchedOff, Reach::noAnswer}, false},
      {"late, then on", {Reach::noAnswer, Reach::ready}, true},
      {"on, then switched off", {Reach::ready, Reach::noAnswer, Reach::switchedOff}, false},
      {"on, then the bus is gone", {Reach::ready, Reach::noRegistry}, false},
      {"on, then no session bus", {Reach::ready, Reach::noSessionBus}, false},
      {"on, then no launcher", {Reach::ready, Reach::noLauncher}, false},
      // Typing is refused at the focus check instead.
      {"a stand-in bus", {Reach::switchedOff, Reach::notGenuine, Reach::noAnswer}, true},
  };
  for (const Case& c : cases) {
    AccessibilityAnswer answer;
    // Each read moves the clock forward by kFresh, so the next read is due. The ASSERT stops the
    // loop if a recorded answer still counts as current that long afterwards.
    auto now = AccessibilityAnswer::Clock::now();
    for (Reach r : c.reads) {
      ASSERT_TRUE(answer.due(now)) << c.what;
      answer.record(r, now);
      now += AccessibilityAnswer::kFresh;
    }
    EXPECT_EQ(answer.known(), c.known) << c.what;
  }
}

// Traced: before any read the budget is kFirstBudget. A noAnswer at start is not due again at
// 999ms but is due at 1s, and the budget stays kFirstBudget because nothing is known yet. Once
// ready is recorded, the budget drops to kBudget. At 1.5s nothing is due until expire() is called.
// Expiring forces a read without dropping the known value.
TEST(AccessibilityAnswer, ReadsAgainAfterASecondOrWhenAskedAndWaitsLongerWhileNothingIsKnown) {
  AccessibilityAnswer answer;
  const auto start = AccessibilityAnswer::Clock::now();
  EXPECT_TRUE(answer.due(start));
  EXPECT_EQ(answer.budget(), AccessibilityAnswer::kFirstBudget);
  answer.record(Reach::noAnswer, start);
  EXPECT_FALSE(answer.due(start + 999ms));
  EXPECT_TRUE(answer.due(start + 1s));
  EXPECT_EQ(answer.budget(), AccessibilityAnswer::kFirstBudget);
  answer.record(Reach::ready, start + 1s);
  EXPECT_EQ(answer.budget(), AccessibilityAnswer::kBudget);
  EXPECT_FALSE(answer.due(start + 1500ms));
  answer.expire();
  EXPECT_TRUE(answer.due(start + 1500ms));
  EXPECT_EQ(answer.known(), true);
}

}  // namespace
