// PNG encoders on screenshot-like images: libspng (zlib) in the settings it
// offers against our own writer (ISA-L in row bands on two threads), and
// the deflate libraries side by side on the same filtered rows: libdeflate
// (what the writer used before), zlib level 1 and ISA-L. Each run reports
// the time and the size. Real frames can be added as PNG files in DH_BENCH_FRAMES
// (colon-separated paths); scripts/bench-screenshot.sh saves some from Xvfb.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_image.h"
#include "platform/image/band_deflate.h"
#include "platform/image/png.h"

namespace {

// Fields are set by position in registerFor, in the order rgb, level, filters, strategy.
struct SpngSettings {
  bool rgb = false;
  int level = 3;
  int filters = -1;   // SPNG_FILTER_CHOICE flags; -1 leaves libspng's default
  int strategy = -1;  // zlib strategy; -1 leaves libspng's default
};

std::vector<uint8_t> dropAlpha(const Image& image) {
  // Four input bytes become three output bytes. At 1440x810, 4,665,600 bytes of RGBA become
  // 3,499,200.
  std::vector<uint8_t> rgb(image.rgba.size() / 4 * 3);
  for (size_t i = 0, o = 0; i < image.rgba.size(); i += 4, o += 3) {
    rgb[o] = image.rgba[i];
    rgb[o + 1] = image.rgba[i + 1];
    rgb[o + 2] = image.rgba[i + 2];
  }
  return rgb;
}

std::optional<size_t> encodeSpng(const Image& image, const SpngSettings& s) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, s.level);
  if (s.filters >= 0) spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, s.filters);
  if (s.strategy >= 0) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, s.strategy);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = s.rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  std::vector<uint8_t> rgb;
  if (s.rgb) rgb = dropAlpha(image);
  const std::vector<uint8_t>& pixels = s.rgb ? rgb : image.rgba;
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return std::nullopt;
  size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  if (!buffer) return std::nullopt;
  free(buffer);
  return size;
}

void report(benchmark::State& state, std::optional<size_t> bytes, const Image& image) {
  if (!bytes) {
    state.SkipWithError("encoding failed");
    return;
  }
  state.counters["KB"] = static_cast<double>(*bytes) / 1000.0;
  // The ratio is always against the 4-byte-per-pixel RGBA size, even for RGB encodes, so figures
  // from every encoder stay comparable.
  state.counters["ratio"] = static_cast<double>(*bytes) / static_cast<double>(image.rgba.size());
}

void spngCase(benchmark::State& state, const Image& image, SpngSettings settings) {
  std::optional<size_t> bytes;
  // Only the size from the last iteration is reported. Every iteration encodes the same input.
  for (auto _ : state) bytes = encodeSpng(image, settings);
  report(state, bytes, image);
}

void deflateCase(benchmark::State& state, const Image& image, PngOptions options) {
  std::optional<size_t> bytes;
  for (auto _ : state) {
    auto png = encodePngImage(image, options);
    bytes = png ? std::optional<size_t>(png->size()) : std::nullopt;
  }
  report(state, bytes, image);
}

// The same pixels as a capture hands them over: 0x..RRGGBB words.
Image asCaptureWords(const Image& rgba) {
  Image words{rgba.width, rgba.height, std::vector<uint8_t>(rgba.rgba.size()),
              PixelLayout::xrgbWords};
  for (size_t i = 0; i < rgba.rgba.size(); i += 4) {
    // The word takes host byte order through memcpy, and its top byte stays 0. For example, pixel
    // (0x12,0x34,0x56) becomes 0x00123456.
    const uint32_t word =
        uint32_t{rgba.rgba[i]} << 16 | uint32_t{rgba.rgba[i + 1]} << 8 | rgba.rgba[i + 2];
    std::memcpy(&words.rgba[i], &word, 4);
  }
  return words;
}

// The rows of an opaque image with the Up filter, as the PNG writer makes
// them: the deflaters' common input.
std::vector<uint8_t> upFilteredRgb(const Image& image) {
  // Each row gets one filter-type byte ahead of its RGB bytes: 1440 pixels give 4321 bytes.
  const size_t width = static_cast<size_t>(image.width), rowBytes = width * 3 + 1;
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(image.height));
  for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
    uint8_t* out = &rows[y * rowBytes];
    *out++ = 2;
    for (size_t x = 0; x < width; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const size_t at = (y * width + x) * 4 + c;
        // at - width*4 is the same channel one row up. Row 0 subtracts 0, so it is stored raw. The
        // uint8_t cast wraps differences modulo 256, as PNG defines.
        out[x * 3 + c] =
            static_cast<uint8_t>(image.rgba[at] - (y ? image.rgba[at - width * 4] : 0));
      }
  }
  return rows;
}

void libdeflateCase(benchmark::State& state, const std::vector<uint8_t>& rows, int level) {
  auto* c = libdeflate_alloc_compressor(level);
  // Sizing the output to the compress bound means the compressor never runs out of room.
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, rows.size()));
  size_t size = 0;
  for (auto _ : state)
    size = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  state.counters["KB"] = static_cast<double>(size) / 1000.0;
}

void zlibCase(benchmark::State& state, const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> out(compressBound(rows.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 replaces size with the length it wrote, so size must be reset to the buffer's
    // capacity before each call.
    size = out.size();
    compress2(out.data(), &size, rows.data(), rows.size(), 1);
  }
  state.counters["KB"] = static_cast<double>(size) / 1000.0;
}

void isalCase(benchmark::State& state, const std::vector<uint8_t>& rows, size_t rowBytes,
              DeflateSettings settings) {
  // The callback copies count whole rows, starting at row first, into out.
  const RowSource source{rows.size() / rowBytes, rowBytes,
                         [&](size_t first, size_t count, uint8_t* out) {
                           std::memcpy(out, &rows[first * rowBytes], count * rowBytes);
                           return true;
                         }};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // out is emptied before each run, so its size afterwards comes from one run only.
    out.clear();
    if (!deflateRows(source, settings, out)) state.SkipWithError("deflate failed");
  }
  state.counters["KB"] = static_cast<double>(out.size()) / 1000.0;
}

// Kept alive for the whole run: the registered cases refer to them.
std::vector<std::unique_ptr<std::vector<uint8_t>>>& filteredRows() {
  // The entries are unique_ptrs, so growing the vector never moves the rows that the registered
  // lambdas point to.
  static std::vector<std::unique_ptr<std::vector<uint8_t>>> all;
  return all;
}

void registerDeflaters(const std::string& name, const Image* image) {
  filteredRows().push_back(std::make_unique<std::vector<uint8_t>>(upFilteredRgb(*image)));
  const std::vector<uint8_t>* rows = filteredRows().back().get();
  const size_t rowBytes = static_cast<size_t>(image->width) * 3 + 1;
  // name and the locals are captured by reference. This holds only because add runs before
  // registerDeflaters returns, and the run lambdas copy what they keep.
  auto add = [&](const std::string& label, auto run) {
    benchmark::RegisterBenchmark(("rows/" + name + "/" + label).c_str(), run)
        ->Unit(benchmark::kMillisecond);
  };
  // Each image gets eleven cases, named like "rows/desktop/isal/l2/bands1".
  for (int level : {1, 2})
    add("libdeflate/l" + std::to_string(level),
        [rows, level](benchmark::State& st) { libdeflateCase(st, *rows, level); });
  add("zlib/l1", [rows](benchmark::State& st) { zlibCase(st, *rows); });
  for (int level : {0, 1, 2, 3})
    for (size_t bands : {1, 2})
      add("isal/l" + std::to_string(level) + "/bands" + std::to_string(bands),
          [rows, rowBytes, level, bands](benchmark::State& st) {
            isalCase(st, *rows, rowBytes, {level, bands});
          });
}

const char* filterName(PngFilter f) {
  switch (f) {
    case PngFilter::none: return "none";
    case PngFilter::sub: return "sub";
    case PngFilter::up: return "up";
    case PngFilter::paeth: return "paeth";
  }
  // Reached only for a value outside the four listed filters.
  return "?";
}

void registerFor(const std::string& name, const Image* image) {
  auto spng = [&](const std::string& label, SpngSettings s) {
    benchmark::RegisterBenchmark(("spng/" + name + "/" + label).c_str(), [image,
                                                                          s](benchmark::State& st) {
      spngCase(st, *image, s);
    })->Unit(benchmark::kMillisecond);
  };
  // filters and strategy keep -1 here, so libspng chooses them.
  spng("rgba/l3", {false, 3});
  spng("rgb/l3", {true, 3});
  spng("rgb/l3/none", {true, 3, SPNG_FILTER_CHOICE_NONE});
  spng("rgb/l3/sub", {true, 3, SPNG_FILTER_CHOICE_SUB});
  spng("rgb/l3/up", {true, 3, SPNG_FILTER_CHOICE_UP});
  spng("rgb/l3/paeth", {true, 3, SPNG_FILTER_CHOICE_PAETH});
  spng("rgb/l3/all", {true, 3, SPNG_FILTER_CHOICE_ALL});
  spng("rgb/l1", {true, 1});
  spng("rgb/l1/up", {true, 1, SPNG_FILTER_CHOICE_UP});
  spng("rgb/l1/rle/up", {true, 1, SPNG_FILTER_CHOICE_UP, Z_RLE});
  spng("rgb/l1/rle/sub", {true, 1, SPNG_FILTER_CHOICE_SUB, Z_RLE});
  spng("rgb/l6", {true, 6});

  auto ours = [&](PngOptions o) {
    // For example, {1, PngFilter::up, 1} is labelled "l1/up/bands1".
    const std::string label = "l" + std::to_string(o.level) + "/" + filterName(o.filter) +
                              "/bands" + std::to_string(o.bands);
    benchmark::RegisterBenchmark(("deflate/" + name + "/" + label).c_str(),
                                 [image, o](benchmark::State& st) { deflateCase(st, *image, o); })
        ->Unit(benchmark::kMillisecond);
  };
  for (PngFilter f : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth})
    ours({1, f});
  for (int level : {0, 2, 3}) ours({level, PngFilter::up});
  ours({1, PngFilter::up, 1});
  // What a screenshot encodes: the capture's words, the default settings.
  const auto words = std::make_shared<const Image>(asCaptureWords(*image));
  benchmark::RegisterBenchmark(("deflate/" + name + "/words/l1/up/bands2").c_str(),
                               [words](benchmark::State& st) {
                                 deflateCase(st, *words, {1, PngFilter::up});
                               })
      ->Unit(benchmark::kMillisecond);
  // The filtered rows come from the RGBA image, not the words image, so the deflaters all compress
  // the same bytes.
  registerDeflaters(name, image);
}

// Kept alive for the whole run: the registered cases refer to them.
std::vector<std::unique_ptr<Image>>& images() {
  // Each image is held through a unique_ptr, so its address stays fixed for the registered cases
  // as the vector grows.
  static std::vector<std::unique_ptr<Image>> all;
  return all;
}

int registerAll() {
  images().push_back(std::make_unique<Image>(syntheticDesktop(1440, 810)));
  registerFor("desktop", images().back().get());
  images().push_back(std::make_unique<Image>(syntheticDesktop(1920, 1080)));
  registerFor("desktop1080", images().back().get());
  images().push_back(std::make_unique<Image>(photoLike(1920, 1080)));
  registerFor("photo1080", images().back().get());
  if (const char* list = std::getenv("DH_BENCH_FRAMES")) {
    std::stringstream paths(list);
    std::string path;
    // Paths are split at ':'. Any file that fails to load is skipped without a case.
    while (std::getline(paths, path, ':')) {
      auto image = std::make_unique<Image>(loadPng(path));
      if (image->rgba.empty()) continue;
      // The name is the part after the last '/', up to the first '.': "/tmp/frame.1.png" gives
      // "frame". With no '/', npos + 1 wraps to 0 and the whole path is kept.
      std::string name = path.substr(path.find_last_of('/') + 1);
      name = name.substr(0, name.find('.'));
      images().push_back(std::move(image));
      registerFor(name, images().back().get());
    }
  }
  return 0;
}

// Initialising this variable runs registerAll during static initialisation, so the cases are
// registered before the benchmark runner looks for them.
const int registered = registerAll();

}  // namespace
