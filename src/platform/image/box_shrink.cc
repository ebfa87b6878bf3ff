#include "platform/image/box_shrink.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// Blocks of up to this many pixels are summed four channels at a time, each
// in a 16-bit lane of one 64-bit word: 257 * 255 still fits in 16 bits.
constexpr int64_t kPackedLimit = 257;

// Spreads the four bytes of a word into the 16-bit lanes of a 64-bit one.
inline uint64_t spread(uint32_t w) { return (w & 0x00FF00FFu) | (uint64_t{w & 0xFF00FF00u} << 24); }

// Rounded division by a block's pixel count through a multiply: dividing
// four channels of every output pixel would cost more than the summing.
// Exact for the sums a packed block can hold (x * n < 2^32).
struct Divider {
  uint64_t n, m;
  explicit Divider(uint32_t count) : n(count), m(((uint64_t{1} << 32) + count - 1) / count) {}
  uint32_t rounded(uint32_t sum) const { return static_cast<uint32_t>(((sum + n / 2) * m) >> 32); }
};

// The rounded average of a packed sum, back in one word. Lanes hold bytes
// 0 and 2 at bits 0 and 16, bytes 1 and 3 at bits 32 and 48.
inline uint32_t averagePacked(uint64_t sum, const Divider& d) {
  auto lane = [&](int bit) { return d.rounded(static_cast<uint32_t>((sum >> bit) & 0xFFFFu)); };
  return lane(0) | lane(32) << 8 | lane(16) << 16 | lane(48) << 24;
}

// Adds `count` blocks of K pixels of a row to their sums. A fixed K lets
// the compiler unroll the block, which the common factors 2 and 3 need.
template <int K>
void addBlocks(const uint32_t* row, int count, uint64_t* sums) {
  for (int b = 0; b < count; ++b, row += K) {
    uint64_t s = 0;
    for (int i = 0; i < K; ++i) s += spread(row[i]);
    sums[b] += s;
  }
}

void addBlocks(const uint32_t* row, int count, int k, uint64_t* sums) {
  for (int b = 0; b < count; ++b, row += k) {
    uint64_t s = 0;
    for (int i = 0; i < k; ++i) s += spread(row[i]);
    sums[b] += s;
  }
}

// Adds one source row to the sums of its output row; a last block the width
// does not fill adds what it holds.
void addRow(const uint32_t* row, int width, int k, uint64_t* sums) {
  int full = width / k;
  switch (k) {
    case 1: addBlocks<1>(row, full, sums); break;
    case 2: addBlocks<2>(row, full, sums); break;
    case 3: addBlocks<3>(row, full, sums); break;
    case 4: addBlocks<4>(row, full, sums); break;
    default: addBlocks(row, full, k, sums);
  }
  if (full * k < width) addBlocks(row + full * k, 1, width - full * k, sums + full);
}

void shrinkPacked(const uint32_t* pixels, int width, int height, size_t stride, int kx, int ky,
                  WordImage& out) {
  std::vector<uint64_t> sums(static_cast<size_t>(out.width));
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    int y0 = oy * ky, rows = std::min(ky, height - y0);
    for (int y = y0; y < y0 + rows; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
      addRow(row, width, kx, sums.data());
    }
    uint32_t* dst = out.words.data() + static_cast<size_t>(oy) * out.width;
    Divider full(static_cast<uint32_t>(kx * rows));
    int last = out.width - 1;
    for (int ox = 0; ox < last; ++ox) dst[ox] = averagePacked(sums[ox], full);
    Divider edge(static_cast<uint32_t>((width - last * kx) * rows));
    dst[last] = averagePacked(sums[last], edge);
  }
}

// Any block size: one 64-bit sum per channel.
void shrinkWide(const uint32_t* pixels, int width, int height, size_t stride, int kx, int ky,
                WordImage& out) {
  std::vector<std::array<uint64_t, 4>> sums(static_cast<size_t>(out.width));
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
    int y0 = oy * ky, rows = std::min(ky, height - y0);
    for (int y = y0; y < y0 + rows; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) sums[x / kx][c] += (row[x] >> (c * 8)) & 0xFFu;
    }
    uint32_t* dst = out.words.data() + static_cast<size_t>(oy) * out.width;
    for (int ox = 0; ox < out.width; ++ox) {
      uint64_t n = static_cast<uint64_t>(std::min(kx, width - ox * kx)) * rows;
      uint32_t w = 0;
      for (int c = 0; c < 4; ++c) w |= static_cast<uint32_t>((sums[ox][c] + n / 2) / n) << (c * 8);
      dst[ox] = w;
    }
  }
}

}  // namespace

int boxFactor(int source, int target) {
  if (target < 1 || source <= target) return 1;
  return source / target;
}

WordImage boxShrink(const uint32_t* pixels, int width, int height, size_t stride, int kx, int ky) {
  if (width < 1 || height < 1 || kx < 1 || ky < 1 || stride < static_cast<size_t>(width))
    throw std::invalid_argument("box shrink of an empty image or by a factor below 1");
  WordImage out;
  out.width = (width + kx - 1) / kx;
  out.height = (height + ky - 1) / ky;
  out.words.resize(static_cast<size_t>(out.width) * out.height);
  if (int64_t{kx} * ky <= kPackedLimit)
    shrinkPacked(pixels, width, height, stride, kx, ky, out);
  else
    shrinkWide(pixels, width, height, stride, kx, ky, out);
  return out;
}
