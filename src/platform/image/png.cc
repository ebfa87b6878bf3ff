#include "platform/image/png.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <libdeflate.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/image/band_deflate.h"

// A PNG is a signature and three chunks here: the header, one IDAT holding
// the zlib stream of all filtered rows, and the end marker. Nothing else is
// needed for a screenshot, and writing it ourselves lets the rows be made
// and compressed in bands on two threads (band_deflate.h).

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColorRgb = 2;
constexpr uint8_t kColorRgba = 6;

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

// The R, G, B bytes of a 0x..RRGGBB word.
void putRgb(uint32_t word, uint8_t* out) {
  out[0] = static_cast<uint8_t>(word >> 16);
  out[1] = static_cast<uint8_t>(word >> 8);
  out[2] = static_cast<uint8_t>(word);
}

// One image row as the encoder stores it: RGB or RGBA bytes.
void packRow(const uint8_t* rgba, PixelLayout layout, size_t width, size_t channels, uint8_t* out) {
  if (layout == PixelLayout::xrgbWords) {
    for (size_t x = 0; x < width; ++x, rgba += 4, out += 3) {
      uint32_t word;
      std::memcpy(&word, rgba, 4);
      putRgb(word, out);
    }
    return;
  }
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
void filterRow(PngFilter filter, const uint8_t* cur, const uint8_t* prev, size_t bytes, size_t bpp,
               uint8_t* out) {
  *out++ = static_cast<uint8_t>(filter);
  switch (filter) {
    case PngFilter::none: std::memcpy(out, cur, bytes); return;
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
// next pixel overwrites, so `out` needs one spare byte past the row. False
// when a pixel of the row is not opaque: the alpha bytes are checked on
// the way, which costs nothing next to reading the row a second time.
bool upFilterOpaqueRow(const uint8_t* cur, const uint8_t* prev, size_t width, uint8_t* out) {
  *out++ = static_cast<uint8_t>(PngFilter::up);
  constexpr uint32_t kHigh = 0x80808080u;
  uint32_t all = ~0u;
  for (size_t x = 0; x < width; ++x) {
    uint32_t c, p;
    std::memcpy(&c, cur + 4 * x, 4);
    std::memcpy(&p, prev + 4 * x, 4);
    all &= c;
    // Four byte-wise subtractions modulo 256, no borrow crossing bytes.
    const uint32_t d = ((c | kHigh) - (p & ~kHigh)) ^ ((c ^ ~p) & kHigh);
    std::memcpy(out + 3 * x, &d, 4);
  }
  uint8_t bytes[4];
  std::memcpy(bytes, &all, 4);
  return bytes[3] == 255;
}

// The same from 0x..RRGGBB words, which are opaque by their layout: each
// word's difference is computed at once and its three colour bytes stored
// as one word whose spare byte the next pixel overwrites (`out` needs one
// spare byte past the row). Pixels [first, width) only, after the filter
// type byte.
void upFilterWordPixels(const uint8_t* cur, const uint8_t* prev, size_t first, size_t width,
                        uint8_t* out) {
  constexpr uint32_t kHigh = 0x80808080u;
  for (size_t x = first; x < width; ++x) {
    uint32_t c, p;
    std::memcpy(&c, cur + 4 * x, 4);
    std::memcpy(&p, prev + 4 * x, 4);
    const uint32_t d = ((c | kHigh) - (p & ~kHigh)) ^ ((c ^ ~p) & kHigh);
    if constexpr (std::endian::native == std::endian::little) {
      // R, G, B in memory order, then the spare byte.
      const uint32_t rgb = ((d >> 16) & 0xFFu) | (d & 0xFF00u) | ((d & 0xFFu) << 16);
      std::memcpy(out + 3 * x, &rgb, 4);
    } else {
      putRgb(d, out + 3 * x);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time where the processor has SSSE3 (x86-64 since 2006):
// one byte-wise subtraction and one shuffle from B G R x words to R G B,
// about ten times the pace of a word at a time. Each store writes 16 bytes
// for 12, so the last few pixels go the word way and the row still needs
// only its one spare byte. Returns the first pixel left.
__attribute__((target("ssse3"))) size_t upFilterWordPixelsWide(const uint8_t* cur,
                                                               const uint8_t* prev, size_t width,
                                                               uint8_t* out) {
  const __m128i toRgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + 4 * x));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                     _mm_shuffle_epi8(_mm_sub_epi8(c, p), toRgb));
  }
  return x;
}

bool haveWideFilter() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#else
size_t upFilterWordPixelsWide(const uint8_t*, const uint8_t*, size_t, uint8_t*) { return 0; }
bool haveWideFilter() { return false; }
#endif

void upFilterWordRow(const uint8_t* cur, const uint8_t* prev, size_t width, uint8_t* out) {
  *out++ = static_cast<uint8_t>(PngFilter::up);
  const size_t first = haveWideFilter() ? upFilterWordPixelsWide(cur, prev, width, out) : 0;
  upFilterWordPixels(cur, prev, first, width, out);
}

bool rowOpaque(const uint8_t* rgba, size_t width) {
  for (size_t x = 0; x < width; ++x)
    if (rgba[4 * x + 3] != 255) return false;
  return true;
}

// Writes filtered rows [first, first + count), each with its filter type
// byte in front, as the zlib stream holds them. With three channels it
// stops at the first pixel that is not opaque, so that the image can be
// written again with its alpha.
struct RowFilter {
  const Image& image;
  size_t channels;
  PngFilter filter;

  size_t width() const { return static_cast<size_t>(image.width); }
  const uint8_t* source(size_t y) const { return image.rgba.data() + y * width() * 4; }
  size_t rowBytes() const { return width() * channels + 1; }

  bool operator()(size_t first, size_t count, uint8_t* out) const {
    if (channels == 3 && filter == PngFilter::up) return upOpaque(first, count, out);
    return anyFilter(first, count, out);
  }

  bool wordsLayout() const { return image.layout == PixelLayout::xrgbWords; }

  // One row with the Up filter; false when a pixel of it is not opaque.
  bool upRow(size_t y, const uint8_t* prev, uint8_t* out) const {
    if (!wordsLayout()) return upFilterOpaqueRow(source(y), prev, width(), out);
    upFilterWordRow(source(y), prev, width(), out);
    return true;
  }

  bool upOpaque(size_t first, size_t count, uint8_t* out) const {
    std::vector<uint8_t> zeros;  // the row above the first
    if (first == 0) zeros.assign(width() * 4, 0);
    // The spare byte upFilterOpaqueRow writes past a row is the next row's
    // type byte, written after it; only the last row needs room of its own.
    std::vector<uint8_t> last(rowBytes() + 1);
    for (size_t y = first; y < first + count; ++y) {
      const uint8_t* prev = y == 0 ? zeros.data() : source(y - 1);
      const bool lastRow = y + 1 == first + count;
      uint8_t* to = lastRow ? last.data() : out + (y - first) * rowBytes();
      if (!upRow(y, prev, to)) return false;
      if (lastRow) std::memcpy(out + (y - first) * rowBytes(), last.data(), rowBytes());
    }
    return true;
  }

  bool anyFilter(size_t first, size_t count, uint8_t* out) const {
    const size_t bytes = width() * channels;
    std::vector<uint8_t> rows(2 * bytes, 0);
    uint8_t* prev = rows.data();
    uint8_t* cur = rows.data() + bytes;
    if (first > 0) packRow(source(first - 1), image.layout, width(), channels, prev);
    for (size_t y = first; y < first + count; ++y) {
      if (channels == 3 && !wordsLayout() && !rowOpaque(source(y), width())) return false;
      packRow(source(y), image.layout, width(), channels, cur);
      filterRow(filter, cur, prev, bytes, channels, out + (y - first) * rowBytes());
      std::swap(prev, cur);
    }
    return true;
  }
};

void putHeader(std::vector<uint8_t>& png, const Image& image, size_t channels) {
  uint8_t header[13];
  putBigEndian(header, static_cast<uint32_t>(image.width));
  putBigEndian(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 8;  // bits per sample
  header[9] = channels == 3 ? kColorRgb : kColorRgba;
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, one type byte per row
  header[12] = 0;  // not interlaced
  png.assign(kSignature, kSignature + sizeof kSignature);
  appendChunk(png, "IHDR", header, sizeof header);
}

// The whole file with `channels` per pixel, or false when the rows could not
// be made that way (a pixel that is not opaque) or compressed.
bool writePng(const Image& image, size_t channels, PngOptions options, std::vector<uint8_t>& png) {
  putHeader(png, image, channels);
  const size_t idat = png.size();
  png.insert(png.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});  // the length comes once known
  const RowFilter filter{image, channels, options.filter};
  const RowSource rows{static_cast<size_t>(image.height), filter.rowBytes(), filter};
  if (!deflateRows(rows, {options.level, options.bands}, png)) return false;
  const size_t length = png.size() - idat - 8;
  // A chunk's length is a 31-bit number.
  if (length > INT32_MAX) return false;
  putBigEndian(&png[idat], static_cast<uint32_t>(length));
  uint8_t crc[4];
  putBigEndian(crc, libdeflate_crc32(0, &png[idat + 4], length + 4));
  png.insert(png.end(), crc, crc + 4);
  appendChunk(png, "IEND", nullptr, 0);
  return true;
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
  std::vector<uint8_t> png;
  if (image.layout == PixelLayout::xrgbWords) {
    if (writePng(image, 3, options, png)) return png;
    return std::nullopt;
  }
  // Written without alpha first, which the rows stop as soon as a pixel
  // needs it: screenshots are opaque, and a separate pass to find out
  // would read the whole image once more.
  if (writePng(image, 3, options, png)) return png;
  for (size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] != 255) {
      if (writePng(image, 4, options, png)) return png;
      break;
    }
  return std::nullopt;
}
