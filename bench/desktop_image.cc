/*
 * Draws deterministic test images into RGBA byte buffers and decodes PNG files into the same Image
 * form. Canvas is the only way pixels get written: put clips to the image and sets alpha to 255,
 * and fill repeats put over a rectangle. Random is seeded with a fixed value in each generator,
 * and every drawing helper draws from that one shared sequence, so the order of the calls decides
 * the picture. syntheticDesktop paints the wallpaper, makes the glyph set, and then layers the
 * panel and three windows, each drawn over the earlier ones. loadPng decodes any PNG to 8-bit RGBA
 * through libspng.
 */
#include "desktop_image.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

struct Canvas {
  Image image;

  // Out-of-range points are dropped rather than clamped, which lets fill and drawWindow reach past
  // the edges. For example, (2,1) in a 4-pixel-wide image writes bytes 24 to 27.
  void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
  void fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) put(i, j, r, g, b);
  }
};

// A small linear congruential generator: the same picture on every run.
struct Random {
  uint32_t state;
  uint32_t next() { return state = state * 1664525u + 1013904223u; }
  // The low 8 bits of the state are discarded before the modulo. n must be positive.
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
};

// 64 glyphs of 6x10 cells with three ink levels, like anti-aliased text.
using Glyph = std::array<uint8_t, 60>;
std::vector<Glyph> makeGlyphs(Random& random) {
  std::vector<Glyph> glyphs(64);
  for (Glyph& g : glyphs) {
    g.fill(0);
    // Rows 0, 1 and 9 and column 5 stay blank, which leaves gaps between glyphs and between lines
    // of text.
    for (int y = 2; y < 9; ++y)
      for (int x = 0; x < 5; ++x) {
        const int roll = random.below(10);
        // A roll of 0 to 4 gives no ink (50%), 5 or 6 gives level 1 (20%), 7 gives level 2 (10%)
        // and 8 or 9 gives full ink (20%).
        g[y * 6 + x] = roll < 5 ? 0 : roll < 7 ? 1 : roll < 8 ? 2 : 3;
      }
  }
  return glyphs;
}

void drawText(Canvas& c, const std::vector<Glyph>& glyphs, Random& random, int x, int y, int width,
              uint8_t ink, uint8_t paper) {
  int at = x;
  // Only whole 6-pixel cells are drawn: a width of 150 holds 25 of them. A space still uses up a
  // random draw.
  while (at + 6 <= x + width) {
    if (random.below(7) == 0) {  // a space between words
      at += 6;
      continue;
    }
    const Glyph& g = glyphs[random.below(static_cast<int>(glyphs.size()))];
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 6; ++i) {
        const int level = g[j * 6 + i];
        if (level == 0) continue;
        // This blends from paper to ink in thirds. With ink 30 and paper 215, level 1 gives 215 +
        // (-185)/3 = 154, and level 3 gives 30. Blank cells keep whatever is already underneath.
        const auto v = static_cast<uint8_t>(paper + (ink - paper) * level / 3);
        c.put(at + i, y + j, v, v, v);
      }
    at += 6;
  }
}

void drawWindow(Canvas& c, const std::vector<Glyph>& glyphs, Random& random, int x, int y, int w,
                int h, bool photo) {
  c.fill(x - 1, y - 1, w + 2, h + 2, 60, 60, 60);  // border
  for (int j = 0; j < 26; ++j) {
    // Each title bar row is 2 darker than the one above, from 225 down to 175, with blue raised by
    // 8.
    const auto v = static_cast<uint8_t>(225 - j * 2);
    c.fill(x, y + j, w, 1, v, v, static_cast<uint8_t>(v + 8));  // title bar gradient
  }
  drawText(c, glyphs, random, x + 40, y + 8, std::min(w - 80, 240), 30, 215);
  c.fill(x, y + 26, w, h - 26, 255, 255, 255);
  c.fill(x, y + 26, 180, h - 26, 242, 242, 245);  // sidebar
  for (int line = y + 40; line + 12 < y + h - 10; line += 22)
    drawText(c, glyphs, random, x + 12, line, 150, 40, 242);
  // The content area starts 16 pixels past the 180-pixel sidebar and keeps a 16-pixel right
  // margin.
  int contentX = x + 196, contentW = w - 212;
  int line = y + 40;
  if (photo) {
    // A photo: smooth colour with fine sensor-like grain.
    const int ph = std::min(240, h / 2);
    for (int j = 0; j < ph; ++j)
      for (int i = 0; i < contentW; ++i) {
        const int grain = random.below(9) - 4;
        c.put(contentX + i, line + j, static_cast<uint8_t>(std::clamp(90 + i / 5 + grain, 0, 255)),
              static_cast<uint8_t>(std::clamp(120 + j / 3 + grain, 0, 255)),
              static_cast<uint8_t>(std::clamp(170 - (i + j) / 8 + grain, 0, 255)));
      }
    line += ph + 16;
  }
  // Lines of text stop 50 pixels above the bottom edge, which leaves room for the buttons. Each
  // line is cut short by a random amount of up to a third of the width, so the right edge looks
  // ragged.
  for (; line + 12 < y + h - 50; line += 18)
    drawText(c, glyphs, random, contentX, line, contentW - random.below(contentW / 3), 20, 255);
  c.fill(x + w - 200, y + h - 40, 86, 28, 53, 132, 228);  // buttons
  drawText(c, glyphs, random, x + w - 190, y + h - 31, 60, 255, 53);
  c.fill(x + w - 100, y + h - 40, 86, 28, 225, 225, 225);
  drawText(c, glyphs, random, x + w - 90, y + h - 31, 60, 30, 225);
}

}  // namespace

Image syntheticDesktop(int width, int height) {
  Canvas c;
  c.image.width = width;
  c.image.height = height;
  // The buffer starts at 255, so the alpha channel is opaque. The wallpaper below then overwrites
  // every colour.
  c.image.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  Random random{12345};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)  // wallpaper: a smooth diagonal gradient
      c.put(x, y, static_cast<uint8_t>(30 + (x + y) * 60 / (width + height)),
            static_cast<uint8_t>(50 + y * 40 / height), static_cast<uint8_t>(90 + x * 50 / width));
  // The glyphs are made after the wallpaper. The wallpaper draws nothing from random, so the glyph
  // set depends only on the seed.
  const std::vector<Glyph> glyphs = makeGlyphs(random);
  c.fill(0, 0, width, 24, 40, 40, 44);  // the top panel
  drawText(c, glyphs, random, 10, 7, 300, 230, 40);
  drawText(c, glyphs, random, width - 140, 7, 120, 230, 40);
  // The windows overlap, and each later one covers the earlier ones. At 1440x810 the photo window
  // sits at (72,81) and is 792x567.
  drawWindow(c, glyphs, random, width / 20, height / 10, width * 11 / 20, height * 7 / 10, true);
  drawWindow(c, glyphs, random, width * 2 / 5, height / 4, width / 2, height * 2 / 3, false);
  drawWindow(c, glyphs, random, width / 8, height / 2, width / 3, height * 2 / 5, false);
  return c.image;
}

Image photoLike(int width, int height) {
  Canvas c{Image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)}};
  Random random{11};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int grain = random.below(24);
      // The grain is added to a value that can already reach 255, and the cast keeps only the low
      // 8 bits.
      c.put(x, y, static_cast<uint8_t>(x * 255 / width + grain),
            static_cast<uint8_t>(y * 255 / height + grain / 2),
            static_cast<uint8_t>(((x + y) & 255) ^ grain));
    }
  return c.image;
}

Image loadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  Image image;
  // Every failure, including a missing or empty file, returns an image with no pixels. Callers
  // test rgba.empty().
  if (!ctx || bytes.empty() || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0)
    return image;
  spng_ihdr ihdr{};
  size_t size = 0;
  // spng_decoded_image_size gives the byte count for RGBA8 output, whatever colour type the file
  // stores.
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
    return image;
  image.rgba.resize(size);
  // A decode failure discards the resized buffer, so the caller sees no pixels here either.
  if (spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return {};
  image.width = ihdr.width;
  image.height = ihdr.height;
  return image;
}
