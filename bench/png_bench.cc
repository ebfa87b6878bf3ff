// PNG encoders on screenshot-like images: libspng (zlib) in the settings it
// offers against our own writer on libdeflate. Each run reports the time and
// the file size. Real frames can be added as PNG files in DH_BENCH_FRAMES
// (colon-separated paths); scripts/bench-screenshot.sh saves some from Xvfb.

#include <benchmark/benchmark.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_image.h"
#include "platform/image/png.h"

namespace {

struct SpngSettings {
  bool rgb = false;
  int level = 3;
  int filters = -1;   // SPNG_FILTER_CHOICE flags; -1 leaves libspng's default
  int strategy = -1;  // zlib strategy; -1 leaves libspng's default
};

std::vector<uint8_t> dropAlpha(const Image& image) {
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
  state.counters["ratio"] = static_cast<double>(*bytes) / static_cast<double>(image.rgba.size());
}

void spngCase(benchmark::State& state, const Image& image, SpngSettings settings) {
  std::optional<size_t> bytes;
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

const char* filterName(PngFilter f) {
  switch (f) {
    case PngFilter::none: return "none";
    case PngFilter::sub: return "sub";
    case PngFilter::up: return "up";
    case PngFilter::paeth: return "paeth";
  }
  return "?";
}

void registerFor(const std::string& name, const Image* image) {
  auto spng = [&](const std::string& label, SpngSettings s) {
    benchmark::RegisterBenchmark(("spng/" + name + "/" + label).c_str(),
                                 [image, s](benchmark::State& st) { spngCase(st, *image, s); })
        ->Unit(benchmark::kMillisecond);
  };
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
    const std::string label = "l" + std::to_string(o.level) + "/" + filterName(o.filter);
    benchmark::RegisterBenchmark(("deflate/" + name + "/" + label).c_str(),
                                 [image, o](benchmark::State& st) { deflateCase(st, *image, o); })
        ->Unit(benchmark::kMillisecond);
  };
  for (PngFilter f : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth})
    ours({1, f});
  for (int level : {0, 2, 3, 4, 6}) ours({level, PngFilter::up});
  ours({3, PngFilter::paeth});
}

// Kept alive for the whole run: the registered cases refer to them.
std::vector<std::unique_ptr<Image>>& images() {
  static std::vector<std::unique_ptr<Image>> all;
  return all;
}

int registerAll() {
  images().push_back(std::make_unique<Image>(syntheticDesktop(1440, 810)));
  registerFor("desktop", images().back().get());
  if (const char* list = std::getenv("DH_BENCH_FRAMES")) {
    std::stringstream paths(list);
    std::string path;
    while (std::getline(paths, path, ':')) {
      auto image = std::make_unique<Image>(loadPng(path));
      if (image->rgba.empty()) continue;
      std::string name = path.substr(path.find_last_of('/') + 1);
      name = name.substr(0, name.find('.'));
      images().push_back(std::move(image));
      registerFor(name, images().back().get());
    }
  }
  return 0;
}

const int registered = registerAll();

}  // namespace
