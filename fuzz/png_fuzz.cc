// The PNG writer on any small image and any options: the file passes a
// strict decoder (every chunk's CRC checked, here and by libspng) and
// decodes to exactly the pixels it was given.

#include <fuzzer/FuzzedDataProvider.h>
#include <spng.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/png.h"
#include "require.h"

namespace {

uint32_t bigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// CRC-32 as the PNG format defines it, from a table built here, so that
// the check does not share code with the writer.
uint32_t crc32(const uint8_t* bytes, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Walks the chunks: each CRC right, IHDR first, IEND last and empty.
void requireWellFormedChunks(const std::vector<uint8_t>& png) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  require(png.size() >= 8 && std::equal(kSignature, kSignature + 8, png.begin()),
          "the file starts with the PNG signature");
  size_t at = 8;
  std::string first, last;
  while (at < png.size()) {
    require(png.size() - at >= 12, "a chunk is at least 12 bytes");
    const uint32_t length = bigEndian(&png[at]);
    require(length <= png.size() - at - 12, "a chunk's length fits the file");
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    require(bigEndian(&png[at + 8 + length]) == crc32(&png[at + 4], length + 4),
            "every chunk's CRC is right");
    if (first.empty()) first = type;
    last = type;
    if (type == "IEND") require(length == 0, "IEND is empty");
    at += 12 + length;
  }
  require(first == "IHDR" && last == "IEND", "IHDR comes first and IEND last");
}

std::vector<uint8_t> decodeStrictly(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  require(spng_set_png_buffer(ctx.get(), png.data(), png.size()) == 0, "libspng takes the file");
  size_t size = 0;
  require(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) == 0, "the header decodes");
  std::vector<uint8_t> rgba(size);
  require(spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0,
          "the image decodes");
  // Reads on to IEND, so the chunks after the image are checked as well.
  require(spng_decode_chunks(ctx.get()) == 0, "the chunks after the image decode");
  return rgba;
}

constexpr std::array<PngFilter, 4> kFilters = {PngFilter::none, PngFilter::sub, PngFilter::up,
                                               PngFilter::paeth};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  PngOptions options;
  options.level = in.ConsumeIntegralInRange<int>(0, 3);
  options.bands = in.ConsumeIntegralInRange<size_t>(1, 4);
  options.filter = kFilters[in.ConsumeIntegralInRange<size_t>(0, kFilters.size() - 1)];
  const bool opaque = in.ConsumeBool();
  Image image;
  image.width = in.ConsumeIntegralInRange<int64_t>(1, 64);
  image.height = in.ConsumeIntegralInRange<int64_t>(1, 64);
  image.rgba = in.ConsumeBytes<uint8_t>(static_cast<size_t>(image.width * image.height * 4));
  image.rgba.resize(static_cast<size_t>(image.width * image.height * 4), 0x5A);
  if (opaque)
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;

  const auto png = encodePngImage(image, options);
  require(png.has_value(), "a valid image always encodes");
  requireWellFormedChunks(*png);
  require(decodeStrictly(*png) == image.rgba, "the image decodes to its own pixels");
  return 0;
}
