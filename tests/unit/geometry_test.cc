/*
 * Tests display geometry: the image size for a frame and optional bounds, how an image pixel maps
 * back to a display point, and which display rectangle a run of pixels names. It also tests how a
 * zoom plan cuts out a region and how crop copies rows. Captures come from captureOf, so each case
 * states the frame, the pixel size and an optional shown rectangle.
 */
#include "screen/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "screen/crop.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GeometrySize, Table) {
  struct Case {
    Rect frame;
    int64_t width, height;
  };
  // Without bounds, the longer side shrinks to 1440 and the shorter follows by the same scale,
  // truncated: 3840 scales by 0.375, so 2160 gives 810. A side that falls below one is held at 1.
  // A negative width and height size the same as the positive rectangle.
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

// A NaN or infinite side yields 1x1, the same as an empty frame.
TEST(GeometrySize, NonFiniteFramesGetTheSmallestImage) {
  const std::pair<int64_t, int64_t> smallest{1, 1};
  EXPECT_EQ(Geometry::size(Rect{0, 0, kNaN, 100}), smallest);
  EXPECT_EQ(Geometry::size(Rect{0, 0, kInf, 100}), smallest);
}

Capture captureOf(Rect frame, int64_t width, int64_t height,
                  std::optional<Rect> shown = std::nullopt) {
  Capture c;
  c.frame = frame;
  c.width = width;
  c.height = height;
  c.shown = shown;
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
  // Pixels form a half-open range, so 1440 across and 810 down lie outside while 1439.999 still
  // maps. For left, 720,405 gives -1920 + 1920 x 720 / 1440 = -960 and 1080 x 405 / 810 = 540.
  // -0.0 counts as zero, but -0.5, NaN, infinities and any point on a zero-pixel capture are
  // refused.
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

// Expected x is pixel x times frame width over image width, compared exactly: 3 x 1512 / 1440 =
// 3.15 and 13 x 1710 / 1440 = 15.4375.
TEST(GeometryPoint, MultipliesBeforeDividing) {
  // Dividing first (either way) rounds differently in these cases.
  EXPECT_EQ(Geometry::point(captureOf({0, 0, 1512, 982}, 1440, 935), 3, 0)->x, 3.15);
  EXPECT_EQ(Geometry::point(captureOf({0, 0, 1710, 1107}, 1440, 932), 13, 0)->x, 15.4375);
  // A display captured at its own size maps whole pixels onto whole points.
  const Capture whole = captureOf({0, 0, 1000, 700}, 1000, 700);
  for (double x : {1.0, 3.0, 7.0, 333.0, 699.0})
    EXPECT_EQ(Geometry::point(whole, x, x), (Point{x, x}));
}

TEST(GeometryBounds, MaxPixelsBetween64SquaredAndTheDefaultSize) {
  struct Case {
    std::optional<int64_t> side, pixels;
    bool valid;
  };
  // A budget is valid from 4096 up to 1440 x 1440 inclusive, so 4095, one more than the top, zero
  // and negatives are refused. A side of 63 is refused even with a valid budget, and giving
  // neither value is valid.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, 4096, true},
      {std::nullopt, 4095, false},        {std::nullopt, 1440 * 1440, true},
      {std::nullopt, 1440 * 1440 + 1, false}, {std::nullopt, 0, false},
      {std::nullopt, -100000, false},     {63, 100000, false},
      {720, 100000, true},
  };
  for (const auto& c : cases) {
    const auto bounds = Geometry::bounds(c.side, c.pixels);
    EXPECT_EQ(bounds.has_value(), c.valid) << c.side.value_or(-1) << " " << c.pixels.value_or(-1);
    if (bounds) {
      EXPECT_EQ(bounds->pixels, c.pixels);
    }
  }
}

TEST(GeometrySize, APixelBudgetKeepsTheShapeAndStaysWithinBothBounds) {
  struct Case {
    Rect frame;
    Geometry::Bounds bounds;
    int64_t width, height;
  };
  // The budget keeps the frame's shape. 1920x1080 within 4096 gives 85x48, 4080 pixels, because 48
  // x 16/9 = 85.3 truncates. A million gives 1333x750, 999750 pixels. A side of 720 is tighter
  // still, and 3000x1 is held to 1440 by the side and to 1 by the height floor.
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, {1440, 4096}, 85, 48},
      {{0, 0, 1920, 1080}, {1440, 1000000}, 1333, 750},
      {{0, 0, 1920, 1080}, {720, 1000000}, 720, 405},  // the side is the tighter bound
      {{0, 0, 1920, 1080}, {1440, 1440 * 1440}, 1440, 810},
      {{0, 0, 500, 400}, {1440, 1440 * 1440}, 500, 400},  // never enlarged
      {{0, 0, 1000, 1000}, {1440, 250000}, 500, 500},     // exactly on the budget
      {{0, 0, 3000, 1}, {1440, 4096}, 1440, 1},
  };
  for (const auto& c : cases) {
    const auto [w, h] = Geometry::size(c.frame, c.bounds);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height))
        << c.frame.width << "x" << c.frame.height << " " << *c.bounds.pixels;
    EXPECT_LE(w * h, *c.bounds.pixels);
  }
  // Budgets across the whole range never overshoot.
  for (int64_t pixels = 4096; pixels <= 1000000; pixels += 7919) {
    // Step 7919 walks 126 budgets up to a million. w*h must stay within each one, and two extra
    // pixels per side must reach it.
    const auto [w, h] = Geometry::size(Rect{0, 0, 1366, 768}, Geometry::Bounds{1440, pixels});
    EXPECT_LE(w * h, pixels) << pixels;
    EXPECT_GE((w + 2) * (h + 2), pixels) << pixels;  // and use nearly all of it
  }
}

TEST(GeometryRegion, Table) {
  struct Case {
    Capture capture;
    double x, y;
    int64_t width, height;
    std::optional<Rect> region;
  };
  const Capture scaled = captureOf({0, 0, 1920, 1080}, 1440, 810);
  const Capture offset = captureOf({100, 200, 1280, 800}, 1280, 800);
  const Capture zoomed = captureOf({0, 0, 1920, 1080}, 200, 100, Rect{300, 400, 200, 100});
  // scaled has 4/3 points per pixel, and regions widen outward to whole points. Pixels 1..4 span
  // 1.33..5.33 and become 1..6, a width of 5. zoomed maps pixels one to one from its shown
  // rectangle's corner. Any run that is empty, negative, NaN or not wholly inside the image is
  // refused.
  const std::vector<Case> cases = {
      {scaled, 0, 0, 1440, 810, Rect{0, 0, 1920, 1080}},
      {scaled, 3, 3, 3, 3, Rect{4, 4, 4, 4}},  // 4..8: the pixels widen to whole points
      {scaled, 1, 1, 3, 3, Rect{1, 1, 5, 5}},  // 1.33..5.33
      {offset, 10, 20, 30, 40, Rect{110, 220, 30, 40}},
      {zoomed, 10, 10, 20, 20, Rect{310, 410, 20, 20}},  // a zoom's pixels name its region
      {zoomed, 0, 0, 200, 100, Rect{300, 400, 200, 100}},
      {scaled, 1440, 0, 1, 1, std::nullopt},   // starts at the right edge
      {scaled, 1430, 0, 11, 1, std::nullopt},  // ends past it
      {scaled, 0, 800, 1, 11, std::nullopt},
      {scaled, -1, 0, 10, 10, std::nullopt},
      {scaled, 0, 0, 0, 10, std::nullopt},
      {scaled, 0, 0, 10, -1, std::nullopt},
      {scaled, kNaN, 0, 10, 10, std::nullopt},
      {zoomed, 0, 0, 201, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Geometry::region(c.capture, c.x, c.y, c.width, c.height), c.region)
        << c.x << "," << c.y << " " << c.width << "x" << c.height;
  }
}

TEST(GeometryZoom, OneToOneUnlessTheBoundsNeedLess) {
  const Rect display{0, 0, 1920, 1080};
  // Within the default bounds: the display at its own size, the region cut out.
  Geometry::ZoomPlan plan = Geometry::zoom(display, Rect{300, 400, 200, 100}, {});
  EXPECT_EQ(std::make_pair(plan.width, plan.height), std::make_pair(int64_t{1920}, int64_t{1080}));
  EXPECT_EQ((std::vector<int64_t>{plan.cropX, plan.cropY, plan.cropWidth, plan.cropHeight}),
            (std::vector<int64_t>{300, 400, 200, 100}));
  EXPECT_EQ(plan.shown, (Rect{300, 400, 200, 100}));

  // The whole display within maxSide 960: half size, and what is shown says so.
  plan = Geometry::zoom(display, display, Geometry::Bounds{960, std::nullopt});
  // With the region equal to the display, the crop is the whole half-size image, 1920 x 0.5 = 960
  // by 540, and shown stays the full display.
  EXPECT_EQ(std::make_pair(plan.cropWidth, plan.cropHeight), std::make_pair(int64_t{960}, int64_t{540}));
  EXPECT_EQ(plan.shown, display);

  // A pixel budget, and an odd region: the part never exceeds it, and
  // `shown` is exactly what the kept pixels cover.
  const Rect odd{-1920, 0, 1920, 1080};
  for (int64_t pixels : {4096, 10000, 123457, 1440 * 1440}) {
    const Rect region{-1500, 33, 777, 555};
    plan = Geometry::zoom(odd, region, Geometry::Bounds{1440, pixels});
    EXPECT_LE(plan.cropWidth * plan.cropHeight, pixels);
    EXPECT_LE(plan.cropX + plan.cropWidth, plan.width);
    EXPECT_LE(plan.cropY + plan.cropHeight, plan.height);
    // sx is image pixels per display point, so dividing the crop's offset and width by it must
    // give back shown exactly.
    const double sx = double(plan.width) / odd.w();
    EXPECT_DOUBLE_EQ(plan.shown.minX(), odd.minX() + plan.cropX / sx);
    EXPECT_DOUBLE_EQ(plan.shown.w(), plan.cropWidth / sx);
    EXPECT_LE(plan.shown.minX(), region.minX());  // starts at or before the region
  }
}

TEST(Crop, CopiesTheRowsOfThePartAndRefusesWhatLiesOutside) {
  Image image;
  image.width = 4;
  image.height = 3;
  image.layout = PixelLayout::xrgbWords;
  image.frame = 9;
  // Byte i holds i, four per pixel, so pixel y x 4 + x starts at byte 4 x (y x 4 + x). The 2x2
  // part at 1,1 therefore holds bytes 20-27 and 36-43. The part keeps the layout, but its frame
  // number resets to 0.
  for (uint8_t i = 0; i < 12 * 4; ++i) image.rgba.push_back(i);
  const std::optional<Image> part = crop(image, 1, 1, 2, 2);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->layout, PixelLayout::xrgbWords);
  EXPECT_EQ(part->frame, 0u);
  // Pixels 5, 6 and 9, 10.
  EXPECT_EQ(part->rgba, (std::vector<uint8_t>{20, 21, 22, 23, 24, 25, 26, 27,  //
                                              36, 37, 38, 39, 40, 41, 42, 43}));
  // A part reaching past the right or bottom edge, a negative origin and a zero width are each
  // refused.
  EXPECT_FALSE(crop(image, 3, 0, 2, 1));
  EXPECT_FALSE(crop(image, 0, 2, 1, 2));
  EXPECT_FALSE(crop(image, -1, 0, 1, 1));
  EXPECT_FALSE(crop(image, 0, 0, 0, 1));
  Image reused = image;
  reused.rgba.clear();  // a frame answered as unchanged holds no pixels
  EXPECT_FALSE(crop(reused, 0, 0, 1, 1));
}

}  // namespace
