// The box shrink on any small image, stride and factors equals a plain
// per-channel average of each block, rounded to nearest (halves up), with
// the edge blocks averaging only the pixels they hold.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/image/box_shrink.h"
#include "require.h"

namespace {

uint32_t blockAverage(const std::vector<uint32_t>& pixels, int width, int height, size_t stride,
                      int kx, int ky, int ox, int oy) {
  uint32_t word = 0;
  for (int c = 0; c < 4; ++c) {
    uint64_t sum = 0, n = 0;
    for (int y = oy * ky; y < std::min(height, (oy + 1) * ky); ++y)
      for (int x = ox * kx; x < std::min(width, (ox + 1) * kx); ++x, ++n)
        sum += (pixels[static_cast<size_t>(y) * stride + x] >> (8 * c)) & 0xFF;
    word |= static_cast<uint32_t>((2 * sum + n) / (2 * n)) << (8 * c);
  }
  return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange<int>(1, 48);
  const int height = in.ConsumeIntegralInRange<int>(1, 48);
  const size_t stride = static_cast<size_t>(width) + in.ConsumeIntegralInRange<size_t>(0, 5);
  // Mostly small factors, which take the packed path, sometimes wide ones.
  const int kx = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 8)
                                  : in.ConsumeIntegralInRange<int>(1, 300);
  const int ky = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 8)
                                  : in.ConsumeIntegralInRange<int>(1, 300);
  std::vector<uint32_t> pixels(stride * static_cast<size_t>(height));
  for (uint32_t& p : pixels) p = in.ConsumeIntegral<uint32_t>();

  const WordImage out = boxShrink(pixels.data(), width, height, stride, kx, ky);
  require(out.width == (width + kx - 1) / kx && out.height == (height + ky - 1) / ky,
          "the result is ceil(size / factor)");
  require(out.words.size() == static_cast<size_t>(out.width) * out.height,
          "the result holds one word per pixel");
  for (int oy = 0; oy < out.height; ++oy)
    for (int ox = 0; ox < out.width; ++ox)
      require(out.words[static_cast<size_t>(oy) * out.width + ox] ==
                  blockAverage(pixels, width, height, stride, kx, ky, ox, oy),
              "each pixel is its block's rounded average");

  // The factor leaves less than twice the target for the bilinear step.
  const int source = in.ConsumeIntegralInRange<int>(1, 100000);
  const int target = in.ConsumeIntegralInRange<int>(1, 100000);
  const int k = boxFactor(source, target);
  require(k >= 1, "the factor is at least 1");
  if (k > 1)
    require(source / k >= target && source / k < 2 * target, "the factor is whole and tight");
  return 0;
}
