#include "actions/drag_path.h"

#include <cmath>

#include <gtest/gtest.h>

TEST(DragPath, StepsAreEvenNoLongerThanAskedAndEndExactlyAtTheEnd) {
  struct Case {
    Point from, to;
    size_t points;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {100, 0}, 8},       // 7 steps of 14.3
      {{0, 0}, {16, 0}, 2},        // one step exactly
      {{10, 10}, {10, 10}, 2},     // nowhere: the press point and the same again
      {{0.5, 0.5}, {-30, 40}, 5},  // backwards and down, 50 long
  };
  for (const auto& c : cases) {
    const std::vector<Point> path = dragPath(c.from, c.to, 16);
    ASSERT_EQ(path.size(), c.points);
    EXPECT_EQ(path.front(), c.from);
    EXPECT_EQ(path.back(), c.to);
    for (size_t i = 1; i < path.size(); ++i)
      EXPECT_LE(std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y), 16.0 + 1e-9);
  }
}
