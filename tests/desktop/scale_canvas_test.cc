#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/image/box_shrink.h"
#include "platform/image/scale.h"
#include "platform/platform.h"

namespace {

struct Scaled {
  std::vector<uint32_t> words;
  int width, height;
};

Scaled scale(std::vector<uint32_t> source, int dw, int dh, int width, int height) {
  Scaled out{std::vector<uint32_t>(static_cast<size_t>(width) * height, 0xDEADBEEFu), width,
             height};
  pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, source.data(), dw * 4);
  pixman_image_t* output =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.words.data(), width * 4);
  scaleCanvas(canvas, output);
  pixman_image_unref(output);
  pixman_image_unref(canvas);
  return out;
}

struct Case {
  int dw, dh, width, height;
};

// Factors just above 1, at 1.5, just below and at 2, 2.67 (4K to 1440),
// 3 and beyond, odd sizes, and an upscale.
const Case kCases[] = {
    {1441, 811, 1440, 810},  {1920, 1080, 1280, 720}, {479, 269, 240, 135}, {480, 270, 240, 135},
    {3840, 2160, 1440, 810}, {721, 405, 240, 135},    {997, 631, 101, 63},  {100, 60, 150, 90},
};

TEST(ScaleCanvas, FillsExactlyTheOutputAndKeepsAUniformColour) {
  for (const Case& c : kCases) {
    Scaled out = scale(std::vector<uint32_t>(static_cast<size_t>(c.dw) * c.dh, 0x00336699u), c.dw,
                       c.dh, c.width, c.height);
    // x8r8g8b8 reads as opaque; every output pixel is written.
    for (uint32_t w : out.words)
      ASSERT_EQ(w, 0xFF336699u) << c.dw << "x" << c.dh << " -> " << c.width << "x" << c.height;
  }
}

// One-pixel black and white columns: every source pixel has to count, so
// each output pixel is a grey (an area of three columns holds one or two
// white ones, so 1/3 to 2/3). Sampling 2x2 pixels alone beyond a factor of
// 2 would give bands of black and white instead.
TEST(ScaleCanvas, AveragesFineDetailInsteadOfAliasing) {
  for (const Case& c : kCases) {
    if (c.dw < 2 * c.width) continue;
    std::vector<uint32_t> stripes(static_cast<size_t>(c.dw) * c.dh);
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % c.dw) % 2 ? 0xFFFFFFu : 0x000000u;
    Scaled out = scale(stripes, c.dw, c.dh, c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x + 1 < c.width; ++x) {  // the last column may hold a lone stripe
        int blue = static_cast<int>(out.words[static_cast<size_t>(y) * c.width + x] & 0xFF);
        ASSERT_NEAR(blue, 128, 48) << c.dw << " -> " << c.width << " at " << x << "," << y;
      }
  }
}

// The whole output in one pixman call, as the capture drew it before the
// rows were shared between threads: the pixels must not change.
Scaled scaleInOnePass(std::vector<uint32_t> source, int dw, int dh, int width, int height) {
  Scaled out{std::vector<uint32_t>(static_cast<size_t>(width) * height), width, height};
  const int kx = boxFactor(dw, width), ky = boxFactor(dh, height);
  WordImage shrunk{dw, dh, std::move(source)};
  if (kx > 1 || ky > 1) shrunk = boxShrink(shrunk.words.data(), dw, dh, dw, kx, ky);
  pixman_image_t* from = pixman_image_create_bits(PIXMAN_x8r8g8b8, shrunk.width, shrunk.height,
                                                  shrunk.words.data(), shrunk.width * 4);
  if (int64_t{kx} * width != dw || int64_t{ky} * height != dh) {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(dw) / (double(kx) * width)),
                                pixman_double_to_fixed(double(dh) / (double(ky) * height)));
    pixman_image_set_transform(from, &t);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
  }
  pixman_image_t* output =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.words.data(), width * 4);
  pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, output, 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_unref(output);
  pixman_image_unref(from);
  return out;
}

TEST(ScaleCanvas, RowsSharedBetweenThreadsEqualOnePass) {
  for (const Case& c : kCases) {
    std::vector<uint32_t> detail(static_cast<size_t>(c.dw) * c.dh);
    uint32_t seed = 5;
    for (uint32_t& w : detail) {
      seed = seed * 1664525u + 1013904223u;
      w = seed >> 8;
    }
    EXPECT_EQ(scale(detail, c.dw, c.dh, c.width, c.height).words,
              scaleInOnePass(detail, c.dw, c.dh, c.width, c.height).words)
        << c.dw << "x" << c.dh << " -> " << c.width << "x" << c.height;
  }
}

}  // namespace

namespace {

// The first capture draws into the warm-up's image: whatever that held, and
// whatever its size, the picture is the one a fresh image gets.
TEST(CanvasImage, StorageHandedInGivesTheSamePicture) {
  const int dw = 97, dh = 61, width = 64, height = 40;
  std::vector<uint32_t> source(static_cast<size_t>(dw) * dh);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u);
  pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, source.data(), dw * 4);
  const Image fresh = canvasImage(canvas, width, height);
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  for (size_t size : {size_t{0}, bytes / 2, bytes, bytes * 2}) {
    Image reused = canvasImage(canvas, width, height, std::vector<uint8_t>(size, 0xAB));
    EXPECT_EQ(reused.rgba, fresh.rgba) << size;
    EXPECT_EQ(reused.width, width);
    EXPECT_EQ(reused.height, height);
  }
  pixman_image_unref(canvas);
}

}  // namespace
