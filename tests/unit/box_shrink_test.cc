#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/image/box_shrink.h"

namespace {

// The average computed the slow, obvious way: each channel of each block
// summed on its own and rounded half up.
WordImage reference(const std::vector<uint32_t>& src, int w, int h, size_t stride, int kx, int ky) {
  WordImage out;
  out.width = (w + kx - 1) / kx;
  out.height = (h + ky - 1) / ky;
  for (int oy = 0; oy < out.height; ++oy)
    for (int ox = 0; ox < out.width; ++ox) {
      uint64_t sum[4] = {}, n = 0;
      for (int y = oy * ky; y < std::min(h, (oy + 1) * ky); ++y)
        for (int x = ox * kx; x < std::min(w, (ox + 1) * kx); ++x, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += (src[y * stride + x] >> (8 * c)) & 0xFF;
      uint32_t word = 0;
      for (int c = 0; c < 4; ++c) word |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
      out.words.push_back(word);
    }
  return out;
}

TEST(BoxFactor, LeavesBilinearAFactorFrom1ToBelow2) {
  struct Case {
    int source, target, factor;
  };
  const Case cases[] = {
      {1440, 1440, 1}, {1441, 1440, 1}, {1920, 1440, 1}, {2160, 1440, 1}, {2560, 1440, 1},
      {2879, 1440, 1}, {2880, 1440, 2}, {2881, 1440, 2}, {3840, 1440, 2}, {4320, 1440, 3},
      {5120, 1440, 3}, {7680, 1440, 5}, {810, 1440, 1},  {100, 1, 100},   {7, 2, 3},
  };
  for (const Case& c : cases) {
    int k = boxFactor(c.source, c.target);
    EXPECT_EQ(k, c.factor) << c.source << " -> " << c.target;
    double left = static_cast<double>(c.source) / (static_cast<double>(k) * c.target);
    if (c.source >= c.target) {
      EXPECT_GE(left, 1.0) << c.source << " -> " << c.target;
      EXPECT_LT(left, 2.0) << c.source << " -> " << c.target;
    }
  }
}

TEST(BoxShrink, AveragesKnownBlocksRoundingHalfUp) {
  // A 3x2 image by 2x2: one whole block and a right-edge block of 1x2.
  const std::vector<uint32_t> src = {
      0x00000000, 0x01010101, 0xFF102030,  //
      0x02030405, 0x03FFFFFF, 0xFE112131,
  };
  WordImage out = boxShrink(src.data(), 3, 2, 3, 2, 2);
  ASSERT_EQ(out.width, 2);
  ASSERT_EQ(out.height, 1);
  // Bytes: (0+1+2+3)/4 = 1.5 -> 2; (0+1+3+255)/4 = 64.75 -> 65;
  // (0+1+4+255)/4 = 65; (0+1+5+255)/4 = 65.25 -> 65.
  EXPECT_EQ(out.words[0], 0x02414141u);
  // (FF+FE)/2 = 254.5 -> 255; (10+11)/2 = 16.5 -> 17; 20.5 -> 21; 30.5 -> 31 (hex).
  EXPECT_EQ(out.words[1], 0xFF112131u);
}

TEST(BoxShrink, KeepsAUniformColourExactAndSizesRoundUp) {
  struct Case {
    int w, h, kx, ky;
  };
  // 16x16 is the largest block summed packed; 17x17 and 100x3 take the wide path.
  const Case cases[] = {{8, 8, 2, 2},     {7, 5, 2, 2},     {9, 9, 3, 3},     {31, 17, 4, 4},
                        {33, 35, 16, 16}, {35, 35, 17, 17}, {301, 7, 100, 3}, {5, 5, 5, 5},
                        {5, 4, 1, 3},     {1, 1, 2, 2}};
  for (uint32_t colour : {0xFF000000u, 0xFFFFFFFFu, 0x80FE0137u, 0x00000000u}) {
    for (const Case& c : cases) {
      std::vector<uint32_t> src(static_cast<size_t>(c.w) * c.h, colour);
      WordImage out = boxShrink(src.data(), c.w, c.h, c.w, c.kx, c.ky);
      EXPECT_EQ(out.width, (c.w + c.kx - 1) / c.kx);
      EXPECT_EQ(out.height, (c.h + c.ky - 1) / c.ky);
      ASSERT_EQ(out.words.size(), static_cast<size_t>(out.width) * out.height);
      for (uint32_t w : out.words) ASSERT_EQ(w, colour) << c.w << "x" << c.h << " by " << c.kx;
    }
  }
}

TEST(BoxShrink, MatchesChannelByChannelAveragesAndIgnoresRowPadding) {
  struct Case {
    int w, h, kx, ky;
  };
  // Sizes and factors as real displays give them (3840 -> 1440 is 2, 4320 is
  // 3), odd remainders on both edges, and blocks too large to sum packed.
  const Case cases[] = {{64, 36, 2, 2}, {67, 37, 2, 2},   {65, 41, 3, 3},   {50, 29, 4, 4},
                        {61, 47, 5, 5}, {40, 40, 16, 16}, {45, 45, 17, 17}, {37, 23, 2, 3},
                        {30, 20, 1, 2}, {13, 300, 1, 300}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    // Rows carry padding that must not leak into any average; the buffer
    // ends with the last pixel, so a read past it shows under ASan.
    size_t stride = static_cast<size_t>(c.w) + 3;
    std::vector<uint32_t> src(stride * (c.h - 1) + c.w);
    for (size_t i = 0; i < src.size(); ++i)
      src[i] =
          i % stride < static_cast<size_t>(c.w) ? static_cast<uint32_t>(random()) : 0xFFFFFFFFu;
    WordImage got = boxShrink(src.data(), c.w, c.h, stride, c.kx, c.ky);
    WordImage want = reference(src, c.w, c.h, stride, c.kx, c.ky);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_EQ(got.words, want.words) << c.w << "x" << c.h << " by " << c.kx << "x" << c.ky;
  }
}

TEST(BoxShrink, RefusesAnEmptyImageOrAFactorBelowOne) {
  std::vector<uint32_t> src(4, 0);
  EXPECT_THROW(boxShrink(src.data(), 0, 2, 2, 1, 1), std::invalid_argument);
  EXPECT_THROW(boxShrink(src.data(), 2, 2, 2, 0, 1), std::invalid_argument);
  EXPECT_THROW(boxShrink(src.data(), 2, 2, 1, 1, 1), std::invalid_argument);
}

}  // namespace
