#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/image/png.h"

namespace {

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colorType = 0;
  std::vector<uint8_t> rgba;
};

// CRC-32 as the PNG format defines it, bit by bit: independent of the
// library the encoder uses.
uint32_t referenceCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t bigEndian(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// Walks every chunk as a strict decoder does: each CRC must match its type
// and data, the last chunk is an empty IEND, and nothing follows it.
// libspng stops reading at IEND, so it cannot be the only judge.
testing::AssertionResult everyChunkSound(const std::vector<uint8_t>& png) {
  size_t at = 8;
  std::string last;
  while (at + 12 <= png.size()) {
    const uint32_t length = bigEndian(&png[at]);
    if (length > png.size() - at - 12) return testing::AssertionFailure() << "chunk past the end";
    last.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uint32_t crc = bigEndian(&png[at + 8 + length]);
    if (crc != referenceCrc(&png[at + 4], 4 + length))
      return testing::AssertionFailure() << last << " has CRC " << std::hex << crc;
    at += 12 + length;
    if (last == "IEND") break;
  }
  if (last != "IEND") return testing::AssertionFailure() << "no IEND";
  if (at != png.size()) return testing::AssertionFailure() << "bytes after IEND";
  return testing::AssertionSuccess();
}

// libspng's decoder, strict about CRCs and the zlib checksum, and the chunk
// walk above, as the judges.
std::optional<Decoded> decode(const std::vector<uint8_t>& png) {
  EXPECT_TRUE(everyChunkSound(png));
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
    image.rgba[i] = alpha && opaque ? 255
                    : flat          ? static_cast<uint8_t>(200 + i % 4)
                                    : static_cast<uint8_t>(seed >> 16);
  }
  return image;
}

// Pixels that defeat every filter and every match finder.
Image noise(int64_t width, int64_t height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4))};
  uint32_t seed = 99;
  for (size_t i = 0; i < image.rgba.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    image.rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

// Every pixel opaque but one, placed last so that the rows made without
// alpha are thrown away at the very end.
Image oneTranslucentPixelLast(int64_t width, int64_t height) {
  Image image = pattern(width, height, true);
  image.rgba.back() = 254;
  return image;
}

TEST(Png, RoundTripsExactlyWithEveryFilterLevelAndBandCount) {
  struct Case {
    const char* name;
    Image image;
  };
  const Case cases[] = {
      {"1x1 opaque", pattern(1, 1, true)},
      {"1x1 alpha", pattern(1, 1, false)},
      {"one row", pattern(1920, 1, true)},
      {"one column", pattern(1, 40, true)},
      {"fewer rows than bands", pattern(5, 2, true)},
      {"odd width", pattern(33, 17, true)},
      {"odd width with alpha", pattern(7, 3, false)},
      {"alpha", pattern(101, 64, false)},
      {"alpha in the last pixel", oneTranslucentPixelLast(40, 30)},
      {"text-like", pattern(1440, 9, true)},
      {"noise", noise(257, 31)},
      {"flat", Image{64, 64, std::vector<uint8_t>(64 * 64 * 4, 255)}},
  };
  for (const Case& c : cases)
    for (PngFilter filter : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth})
      for (int level : {0, 1, 2, 3})
        for (size_t bands : {1, 2, 3}) {
          SCOPED_TRACE(testing::Message() << c.name << " filter " << int(filter) << " level "
                                          << level << " bands " << bands);
          auto png = encodePngImage(c.image, {level, filter, bands});
          ASSERT_TRUE(png);
          auto decoded = decode(*png);
          ASSERT_TRUE(decoded);
          EXPECT_EQ(decoded->width, c.image.width);
          EXPECT_EQ(decoded->height, c.image.height);
          EXPECT_EQ(decoded->rgba, c.image.rgba);
          // Alpha is written only when some pixel needs it.
          const bool opaque = std::all_of(c.image.rgba.begin(), c.image.rgba.end(), [&](auto& b) {
            return (&b - c.image.rgba.data()) % 4 != 3 || b == 255;
          });
          EXPECT_EQ(decoded->colorType,
                    opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        }
}

// The same picture as 0x..RRGGBB words, the top byte left as a capture
// leaves it (anything): opaque whatever that byte holds.
Image asWords(const Image& rgba, uint8_t top) {
  Image words{rgba.width, rgba.height, std::vector<uint8_t>(rgba.rgba.size()),
              PixelLayout::xrgbWords};
  for (size_t i = 0; i < rgba.rgba.size(); i += 4) {
    const uint32_t word = uint32_t{top} << 24 | uint32_t{rgba.rgba[i]} << 16 |
                          uint32_t{rgba.rgba[i + 1]} << 8 | rgba.rgba[i + 2];
    std::memcpy(&words.rgba[i], &word, 4);
  }
  return words;
}

// A capture hands over its pixels as words; the file must be the very one
// the same pixels in RGBA give, whatever the filter, level and bands.
TEST(Png, WordPixelsGiveTheSameFileAsTheirRgba) {
  // Widths on either side of the four-pixel steps and the pixels the
  // wide filter leaves to the narrow one.
  const Image cases[] = {pattern(1, 1, true),  pattern(1920, 1, true),
                         pattern(1, 40, true), pattern(33, 17, true),
                         noise(257, 31),       pattern(1440, 9, true),
                         noise(5, 3),          noise(6, 4),
                         noise(7, 5),          noise(10, 2)};
  for (const Image& image : cases)
    for (uint8_t top : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x5A}})
      for (PngFilter filter : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth})
        for (size_t bands : {1, 2, 3}) {
          SCOPED_TRACE(testing::Message()
                       << image.width << "x" << image.height << " top " << int(top) << " filter "
                       << int(filter) << " bands " << bands);
          const PngOptions options{1, filter, bands};
          auto fromWords = encodePngImage(asWords(image, top), options);
          ASSERT_TRUE(fromWords);
          EXPECT_EQ(*fromWords, *encodePngImage(image, options));
          auto decoded = decode(*fromWords);
          ASSERT_TRUE(decoded);
          EXPECT_EQ(decoded->colorType, SPNG_COLOR_TYPE_TRUECOLOR);
          EXPECT_EQ(decoded->rgba, image.rgba);
        }
}

// Calls from several threads take turns with the kept compressor threads
// and buffers; each still gets its own image back.
TEST(Png, EncodesFromSeveralThreadsAtOnce) {
  const Image images[] = {pattern(300, 200, true), noise(200, 300), pattern(64, 64, false)};
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (const Image& image : images)
    threads.emplace_back([&image, &failures] {
      for (int i = 0; i < 20; ++i) {
        auto png = encodePngImage(image);
        auto decoded = png ? decode(*png) : std::nullopt;
        if (!decoded || decoded->rgba != image.rgba) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

TEST(Png, DefaultSettingsRoundTripAndCompressFlatImages) {
  Image image{1440, 810, std::vector<uint8_t>(1440 * 810 * 4, 255)};
  for (size_t i = 0; i < 1440 * 4 * 20; i += 4) image.rgba[i] = 0;  // a few red-free rows
  auto png = encodePngImage(image);
  ASSERT_TRUE(png);
  // A flat screen shrinks at least a hundredfold.
  EXPECT_LT(png->size(), image.rgba.size() / 100);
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
  EXPECT_FALSE(encodePngImage(pattern(2, 2, true), {4, PngFilter::up}));
  EXPECT_FALSE(encodePngImage(pattern(2, 2, true), {-1, PngFilter::up}));
  EXPECT_FALSE(encodePngImage(pattern(2, 2, true), {1, PngFilter::up, 0}));
}

TEST(Png, TheEndMarkerCarriesItsFixedCrc) {
  auto png = encodePngImage(pattern(2, 2, true));
  ASSERT_TRUE(png);
  const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  ASSERT_GE(png->size(), end.size());
  EXPECT_TRUE(std::equal(end.begin(), end.end(), png->end() - end.size()));
}

}  // namespace
