#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

// The prediction applied to every row before compression (the PNG filter
// types of the same names).
enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

// The defaults are the fastest settings that keep screenshots small; the
// benchmark in bench/png_bench.cc compares the alternatives.
struct PngOptions {
  int level = 1;  // libdeflate's compression level, 0 (stored) to 12
  PngFilter filter = PngFilter::up;
};

// PNG file bytes of an RGBA image, or empty when it cannot be encoded. An
// opaque image is written without its alpha channel, which loses nothing.
std::optional<std::vector<uint8_t>> encodePngImage(const Image& image, PngOptions options = {});
