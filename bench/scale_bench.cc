// Scaling a composited display down to the screenshot size, the step the
// X11 capture takes after drawing every window onto one canvas. The canvas
// holds a desktop-like image; the target is the longest side 1440 of a 16:9
// display.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "desktop_image.h"
#include "platform/image/scale.h"

namespace {

// The canvas as the capture has it: x8r8g8b8 words.
std::vector<uint32_t> canvasWords(int width, int height) {
  Image image = syntheticDesktop(width, height);
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t* p = &image.rgba[i * 4];
    words[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return words;
}

void BM_ScaleCanvas(benchmark::State& state) {
  int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  int width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
  std::vector<uint32_t> source = canvasWords(dw, dh);
  std::vector<uint32_t> target(static_cast<size_t>(width) * height);
  for (auto _ : state) {
    // A fresh canvas each time, as each capture has: the scaling sets its
    // transform and filter.
    pixman_image_t* canvas =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, source.data(), dw * 4);
    pixman_image_t* output =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, target.data(), width * 4);
    scaleCanvas(canvas, output);
    pixman_image_unref(output);
    pixman_image_unref(canvas);
    benchmark::DoNotOptimize(target.data());
  }
}

BENCHMARK(BM_ScaleCanvas)
    ->Args({1920, 1080, 1440, 810})
    ->Args({2560, 1440, 1440, 810})
    ->Args({3840, 2160, 1440, 810})
    ->Unit(benchmark::kMillisecond);

}  // namespace
