#include "platform/image/png.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <libdeflate.h>

// A PNG is a signature and three chunks here: the header, one IDAT holding
// the zlib stream of all filtered rows, and the end marker. Nothing else is
// needed for a screenshot, and writing it ourselves lets libdeflate, much
// faster than zlib, compress the whole image in one call.

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length, type and CRC around each chunk's data.
constexpr size_t kChunkOverhead = 12;
constexpr uint8_t kColorRgb = 2;
constexpr uint8_t kColorRgba = 6;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void putBigEndian(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

// Appends one chunk: its length, type, data and the CRC of type and data.
void appendChunk(std::vector<uint8_t>& png, std::string_view type, const uint8_t* data,
                 uint32_t length) {
  uint8_t word[4];
  putBigEndian(word, length);
  png.insert(png.end(), word, word + 4);
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data, data + length);
  uint32_t crc = libdeflate_crc32(0, type.data(), 4);
  // libdeflate takes a null buffer as "start a new CRC", whatever the
  // running value: a chunk without data must not pass it on.
  if (length > 0) crc = libdeflate_crc32(crc, data, length);
  putBigEndian(word, crc);
  png.insert(png.end(), word, word + 4);
}

bool allOpaque(const std::vector<uint8_t>& rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

// One image row as the encoder stores it: RGB or RGBA bytes.
void packRow(const uint8_t* rgba, size_t width, size_t channels, uint8_t* out) {
  if (channels == 4) {
    std::memcpy(out, rgba, width * 4);
    return;
  }
  for (size_t x = 0; x < width; ++x, rgba += 4, out += 3) {
    out[0] = rgba[0];
    out[1] = rgba[1];
    out[2] = rgba[2];
  }
}

uint8_t paethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Writes the filter type byte and the filtered row. `prev` is the previous
// row (all zero above the first); `bpp` is bytes per pixel.
void filterRow(PngFilter filter, const uint8_t* cur, const uint8_t* prev, size_t bytes,
               size_t bpp, uint8_t* out) {
  *out++ = static_cast<uint8_t>(filter);
  switch (filter) {
    case PngFilter::none:
      std::memcpy(out, cur, bytes);
      return;
    case PngFilter::sub:
      for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
      return;
    case PngFilter::up:
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      return;
    case PngFilter::paeth:
      for (size_t i = 0; i < bytes; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int c = i >= bpp ? prev[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(cur[i] - paethPredictor(a, prev[i], c));
      }
      return;
  }
}

// The default case in one pass, a pixel at a time: an opaque image with the
// Up filter goes straight from RGBA rows to filtered RGB. Each pixel's
// difference is computed and stored as a 4-byte word whose last byte the
// next pixel overwrites, so `out` needs one spare byte past the last row.
void upFilterOpaqueRow(const uint8_t* cur, const uint8_t* prev, size_t width, uint8_t* out) {
  *out++ = static_cast<uint8_t>(PngFilter::up);
  constexpr uint32_t kHigh = 0x80808080u;
  for (size_t x = 0; x < width; ++x) {
    uint32_t c, p;
    std::memcpy(&c, cur + 4 * x, 4);
    std::memcpy(&p, prev + 4 * x, 4);
    // Four byte-wise subtractions modulo 256, no borrow crossing bytes.
    const uint32_t d = ((c | kHigh) - (p & ~kHigh)) ^ ((c ^ ~p) & kHigh);
    std::memcpy(out + 3 * x, &d, 4);
  }
}

// Bytes that are written before they are read: no zero fill of megabytes.
struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  explicit Buffer(size_t n) : bytes(std::make_unique_for_overwrite<uint8_t[]>(n)), size(n) {}
};

// Every row with its filter type byte in front: the data the zlib stream holds.
Buffer filteredRows(const Image& image, size_t channels, PngFilter filter) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t rowBytes = width * channels;
  // One spare byte for upFilterOpaqueRow, not counted in the size.
  Buffer out((rowBytes + 1) * static_cast<size_t>(image.height) + 1);
  out.size -= 1;
  if (channels == 3 && filter == PngFilter::up) {
    const std::vector<uint8_t> zeros(width * 4, 0);  // the row above the first
    const uint8_t* prev = zeros.data();
    for (int64_t y = 0; y < image.height; ++y) {
      const uint8_t* cur = image.rgba.data() + static_cast<size_t>(y) * width * 4;
      upFilterOpaqueRow(cur, prev, width, out.bytes.get() + y * (rowBytes + 1));
      prev = cur;
    }
    return out;
  }
  std::vector<uint8_t> rows(2 * rowBytes, 0);
  uint8_t* prev = rows.data();
  uint8_t* cur = rows.data() + rowBytes;
  for (int64_t y = 0; y < image.height; ++y) {
    packRow(image.rgba.data() + static_cast<size_t>(y) * width * 4, width, channels, cur);
    filterRow(filter, cur, prev, rowBytes, channels, out.bytes.get() + y * (rowBytes + 1));
    std::swap(prev, cur);
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePngImage(const Image& image, PngOptions options) {
  // PNG stores sizes as 31-bit numbers.
  if (image.width <= 0 || image.height <= 0 || image.width > INT32_MAX ||
      image.height > INT32_MAX ||
      image.rgba.size() / 4 / static_cast<size_t>(image.width) !=
          static_cast<size_t>(image.height) ||
      image.rgba.size() % (4 * static_cast<size_t>(image.width)) != 0) {
    return std::nullopt;
  }
  if (options.level < 0 || options.level > 12) return std::nullopt;
  const size_t channels = allOpaque(image.rgba) ? 3 : 4;
  const Buffer rows = filteredRows(image, channels, options.filter);

  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(options.level));
  if (!compressor) return std::nullopt;
  Buffer compressed(libdeflate_zlib_compress_bound(compressor.get(), rows.size));
  compressed.size = libdeflate_zlib_compress(compressor.get(), rows.bytes.get(), rows.size,
                                             compressed.bytes.get(), compressed.size);
  // A chunk's length is a 31-bit number too.
  if (compressed.size == 0 || compressed.size > INT32_MAX) return std::nullopt;

  uint8_t header[13];
  putBigEndian(header, static_cast<uint32_t>(image.width));
  putBigEndian(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 8;  // bits per sample
  header[9] = channels == 3 ? kColorRgb : kColorRgba;
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, one type byte per row
  header[12] = 0;  // not interlaced

  std::vector<uint8_t> png;
  png.reserve(sizeof kSignature + 3 * kChunkOverhead + sizeof header + compressed.size);
  png.assign(kSignature, kSignature + sizeof kSignature);
  appendChunk(png, "IHDR", header, sizeof header);
  appendChunk(png, "IDAT", compressed.bytes.get(), static_cast<uint32_t>(compressed.size));
  appendChunk(png, "IEND", nullptr, 0);
  return png;
}
