#include <gtest/gtest.h>
#include <spng.h>

#include <memory>

#include "platform/image/png.h"

namespace {

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colorType = 0;
  std::vector<uint8_t> rgba;
};

// libspng's decoder, strict about CRCs and the zlib checksum, as the judge.
std::optional<Decoded> decode(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size())) return std::nullopt;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
    return std::nullopt;
  Decoded d{ihdr.width, ihdr.height, ihdr.color_type, std::vector<uint8_t>(size)};
  if (spng_decode_image(ctx.get(), d.rgba.data(), size, SPNG_FMT_RGBA8, 0)) return std::nullopt;
  return d;
}

// Screen-like content: flat runs broken by detail, so every filter has both
// matches and changes to predict; `opaque` false puts varied alpha in.
Image pattern(int64_t width, int64_t height, bool opaque) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4))};
  uint32_t seed = 7;
  for (size_t i = 0; i < image.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const bool alpha = i % 4 == 3;
    const bool flat = (i / 4 / 5) % 3 != 0;
    image.rgba[i] = alpha && opaque ? 255 : flat ? static_cast<uint8_t>(200 + i % 4)
                                                 : static_cast<uint8_t>(seed >> 16);
  }
  return image;
}

TEST(Png, RoundTripsExactlyWithEveryFilterAndLevel) {
  struct Case {
    int64_t width, height;
    bool opaque;
  };
  const Case sizes[] = {{1, 1, true}, {1, 1, false}, {3, 5, true}, {7, 3, false},
                        {33, 17, true}, {101, 64, false}, {1440, 9, true}};
  for (const Case& c : sizes)
    for (PngFilter filter : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth})
      for (int level : {0, 1, 6, 12}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " opaque " << c.opaque
                                        << " filter " << int(filter) << " level " << level);
        const Image image = pattern(c.width, c.height, c.opaque);
        auto png = encodePngImage(image, {level, filter});
        ASSERT_TRUE(png);
        auto decoded = decode(*png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->rgba, image.rgba);
        // Alpha is written only when some pixel needs it.
        EXPECT_EQ(decoded->colorType,
                  c.opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
      }
}

TEST(Png, DefaultSettingsRoundTripAndCompressFlatImages) {
  Image image{1440, 810, std::vector<uint8_t>(1440 * 810 * 4, 255)};
  for (size_t i = 0; i < 1440 * 4 * 20; i += 4) image.rgba[i] = 0;  // a few red-free rows
  auto png = encodePngImage(image);
  ASSERT_TRUE(png);
  EXPECT_LT(png->size(), 20000u);
  auto decoded = decode(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, image.rgba);
}

TEST(Png, RefusesImagesWhosePixelsDoNotMatchTheirSize) {
  const Image cases[] = {
      {0, 1, {}},
      {1, 0, {}},
      {-1, 1, std::vector<uint8_t>(4)},
      {2, 2, std::vector<uint8_t>(15)},
      {2, 2, std::vector<uint8_t>(20)},
      {int64_t{1} << 32, 1, std::vector<uint8_t>(4)},
  };
  for (const Image& image : cases) {
    SCOPED_TRACE(testing::Message() << image.width << "x" << image.height);
    EXPECT_FALSE(encodePngImage(image));
  }
  EXPECT_FALSE(encodePngImage(pattern(2, 2, true), {13, PngFilter::up}));
  EXPECT_FALSE(encodePngImage(pattern(2, 2, true), {-1, PngFilter::up}));
}

}  // namespace
