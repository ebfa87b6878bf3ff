#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

// The prediction applied to every row before compression (the PNG filter
// types of the same names).
enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

// The defaults are the fastest settings that keep screenshots small; the
// benchmark in bench/png_bench.cc compares the alternatives. "Up" suits
// screens: most rows repeat the one above in flat areas and between lines
// of text, and it costs a subtraction per byte (Paeth costs far more and
// gains little; no filter is faster but larger on busy screens).
struct PngOptions {
  // Level 1 uses a different, and on screenshots no faster, match finder;
  // from 2 up the gain in size is small and the time grows.
  int level = 2;  // libdeflate's compression level, 0 (stored) to 12
  PngFilter filter = PngFilter::up;
};

// PNG file bytes of an RGBA image, or empty when it cannot be encoded. An
// opaque image is written without its alpha channel, which loses nothing.
std::optional<std::vector<uint8_t>> encodePngImage(const Image& image, PngOptions options = {});
