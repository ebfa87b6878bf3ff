#include "main/self_test.h"

#include <gtest/gtest.h>

TEST(SelfTestBattery, HoldsThirtyEightChecksThatAllPass) {
  EXPECT_EQ(SelfTest::battery().size(), 38u);
  EXPECT_EQ(SelfTest::firstFailure(SelfTest::battery()), std::nullopt);
}

TEST(SelfTestRunner, NamesTheFirstFailingCheckAndRunsNoneAfterIt) {
  int ran = 0;
  const std::vector<SelfTest::Check> checks = {
      [&] { return ++ran, true; },
      [&] { return ++ran, false; },
      [&] { return ++ran, false; },
  };
  EXPECT_EQ(SelfTest::firstFailure(checks), 2u);
  EXPECT_EQ(ran, 2);
}

TEST(SelfTestRunner, PassesWhenEveryCheckHolds) {
  EXPECT_EQ(SelfTest::firstFailure({[] { return true; }, [] { return true; }}), std::nullopt);
  EXPECT_EQ(SelfTest::firstFailure({}), std::nullopt);
}
