#include "screen/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GeometrySize, Table) {
  struct Case {
    Rect frame;
    int64_t width, height;
  };
  const std::vector<Case> cases = {
      {{0, 0, 3840, 2160}, 1440, 810},
      {{0, 0, 1512, 982}, 1440, 935},  // 935.238... truncated
      {{0, 0, 1080, 1920}, 810, 1440},
      {{0, 0, 1000, 500}, 1000, 500},  // never enlarged
      {{0, 0, 0, 0}, 1, 1},
      {{0, 0, 1440, 1440}, 1440, 1440},
      {{0, 0, 2880, 1}, 1440, 1},  // 0.5 becomes 1
      {{-1920, 0, 1920, 1080}, 1440, 810},
      {{1920, 1080, -3840, -2160}, 1440, 810},  // read as standardised
      {{0, 0, 0.5, 0.25}, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Geometry::size(c.frame), std::make_pair(c.width, c.height))
        << c.frame.width << "x" << c.frame.height;
  }
}

TEST(GeometrySize, NonFiniteFramesGetTheSmallestImage) {
  const std::pair<int64_t, int64_t> smallest{1, 1};
  EXPECT_EQ(Geometry::size(Rect{0, 0, kNaN, 100}), smallest);
  EXPECT_EQ(Geometry::size(Rect{0, 0, kInf, 100}), smallest);
}

Capture captureOf(Rect frame, int64_t width, int64_t height) {
  Capture c;
  c.frame = frame;
  c.width = width;
  c.height = height;
  return c;
}

TEST(GeometryPoint, Table) {
  struct Case {
    Capture capture;
    double x, y;
    std::optional<Point> point;
  };
  const Capture left = captureOf({-1920, 0, 1920, 1080}, 1440, 810);
  const Capture offset = captureOf({100, 200, 1280, 800}, 1280, 800);
  const std::vector<Case> cases = {
      {left, 720, 405, Point{-960, 540}},
      {left, 1440, 0, std::nullopt},
      {left, 0, 810, std::nullopt},
      {left, 1439.999, 809.999, Point{-1920 + 1920 * 1439.999 / 1440, 1080 * 809.999 / 810}},
      {offset, 640, 400, Point{740, 600}},
      {offset, 0, 0, Point{100, 200}},
      {offset, -0.0, -0.0, Point{100, 200}},
      {offset, -0.5, 10, std::nullopt},
      {offset, 10, -0.5, std::nullopt},
      {offset, kNaN, 10, std::nullopt},
      {offset, 10, kNaN, std::nullopt},
      {offset, 10, kInf, std::nullopt},
      {offset, -kInf, 10, std::nullopt},
      {captureOf({0, 0, 100, 100}, 0, 0), 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Geometry::point(c.capture, c.x, c.y), c.point) << c.x << "," << c.y;
  }
}

TEST(GeometryPoint, MultipliesBeforeDividing) {
  // Dividing first (either way) rounds differently in these cases.
  EXPECT_EQ(Geometry::point(captureOf({0, 0, 1512, 982}, 1440, 935), 3, 0)->x, 3.15);
  EXPECT_EQ(Geometry::point(captureOf({0, 0, 1710, 1107}, 1440, 932), 13, 0)->x, 15.4375);
  // A display captured at its own size maps whole pixels onto whole points.
  const Capture whole = captureOf({0, 0, 1000, 700}, 1000, 700);
  for (double x : {1.0, 3.0, 7.0, 333.0, 699.0})
    EXPECT_EQ(Geometry::point(whole, x, x), (Point{x, x}));
}

}  // namespace
