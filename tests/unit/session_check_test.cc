// What --check writes and how it exits, for what the desktop lacks.

#include "main/session_check.h"

#include <gtest/gtest.h>

TEST(SessionCheckReport, SaysNothingIsMissingOnStdoutAndPasses) {
  const SessionCheck::Report r = SessionCheck::report({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("nothing missing"), std::string::npos) << r.out;
}

TEST(SessionCheckReport, NamesEachMissingThingOnItsOwnStderrLineAndFails) {
  const SessionCheck::Report r = SessionCheck::report({"no DISPLAY: a", "no XTEST: b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "desktop-helper --check: missing: no DISPLAY: a\n"
            "desktop-helper --check: missing: no XTEST: b\n");
}
