// The large response of a screenshot: base64 of a PNG at the size limit and
// the JSON line that carries it, built the way the helper builds it. The
// figures should grow linearly with the size and stay a few milliseconds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel/json.h"
#include "text/base64.h"

namespace {

// PNG-like bytes: compressed data looks random.
std::vector<uint8_t> pngLikeBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 1;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return bytes;
}

void BM_Base64(benchmark::State& state) {
  const auto bytes = pngLikeBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base64(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64)->Arg(1 << 20)->Arg(9000000)->Unit(benchmark::kMillisecond);

void BM_WriteJsonLargeString(benchmark::State& state) {
  const std::string data = base64(pngLikeBytes(static_cast<size_t>(state.range(0))));
  const JsonObject object{{"data", data}};
  for (auto _ : state) benchmark::DoNotOptimize(writeJson(object));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WriteJsonLargeString)->Arg(1 << 20)->Arg(9000000)->Unit(benchmark::kMillisecond);

// From the PNG bytes to the line handed to the output, as the screenshot
// operation and the channel do it, with the "data" value `makeData` gives.
template <typename MakeData>
void screenshotLine(benchmark::State& state, size_t pngBytes, MakeData makeData) {
  for (auto _ : state) {
    JsonObject result{{"app", "dev.example.App"},
                      {"data", makeData()},
                      {"height", 810},
                      {"screenshotId", "0D1A4C1E-7E2B-4B57-9B8E-2F0C1E6B9A11"},
                      {"width", 1440}};
    JsonObject response{{"id", 7}, {"result", std::move(result)}};
    auto text = writeJson(response);
    text->push_back('\n');
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pngBytes));
}

// As it was: a base64 string copied into the result, the response and the line.
void BM_ScreenshotResponseViaString(benchmark::State& state) {
  const auto png = pngLikeBytes(static_cast<size_t>(state.range(0)));
  screenshotLine(state, png.size(), [&] { return Json(base64(png)); });
}
BENCHMARK(BM_ScreenshotResponseViaString)
    ->Arg(1 << 20)
    ->Arg(9000000)
    ->Unit(benchmark::kMillisecond);

// As it is: the PNG bytes shared into the response and their base64 written
// straight into the line.
void BM_ScreenshotResponse(benchmark::State& state) {
  const auto png = std::make_shared<const std::vector<uint8_t>>(
      pngLikeBytes(static_cast<size_t>(state.range(0))));
  screenshotLine(state, png->size(), [&] { return Json(JsonBase64{png}); });
}
BENCHMARK(BM_ScreenshotResponse)->Arg(1 << 20)->Arg(9000000)->Unit(benchmark::kMillisecond);

}  // namespace
