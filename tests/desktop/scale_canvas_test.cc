#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/image/scale.h"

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

}  // namespace
