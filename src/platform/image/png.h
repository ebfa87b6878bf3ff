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
  // ISA-L's compression level, 0 to 3. Level 1 is the fastest on screens;
  // 2 saves about one percent and costs more on busy images; level 0
  // (no string matching) is larger by a fifth and no faster.
  int level = 1;
  PngFilter filter = PngFilter::up;
  // Row bands compressed at the same time (band_deflate.h): two, one per
  // core of a small machine.
  size_t bands = 2;
};

// PNG file bytes of an RGBA image, or empty when it cannot be encoded. An
// opaque image is written without its alpha channel, which loses nothing;
// any other keeps it. Safe to call from several threads (the calls take
// turns).
std::optional<std::vector<uint8_t>> encodePngImage(const Image& image, PngOptions options = {});
