#include <gtest/gtest.h>

#include "support/rig.h"

TEST(Smoke, StatusAnswersThroughARequestLine) {
  Rig rig;
  EXPECT_EQ(rig.request(R"({"id":3,"op":"status"})"),
            R"({"id":3,"result":{"accessibility":true,"screen":true}})");
}
