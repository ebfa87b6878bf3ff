// Reading requests: decoding an ordinary line, and looking through a line
// of any length for a cancel without holding it.

#include <benchmark/benchmark.h>

#include <string>

#include "channel/request.h"
#include "main/early_cancel.h"

namespace {

void BM_DecodeRequest(benchmark::State& state) {
  const std::string line =
      R"({"id":12,"op":"click","screenshotId":"6F1C2D3E-4A5B-6C7D-8E9F-0A1B2C3D4E5F","x":200.5,"y":150})";
  for (auto _ : state) benchmark::DoNotOptimize(decodeRequest(line));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_DecodeRequest);

// A huge cancel line arriving in 64 KiB reads, as the reader sees it.
void BM_EarlyCancelHugeLine(benchmark::State& state) {
  const std::string line =
      R"({"id":1,"op":"cancel","pad":")" + std::string(size_t(state.range(0)), 'c') + "\"}";
  for (auto _ : state) {
    EarlyCancel watch;
    for (size_t at = 0; at < line.size(); at += 1 << 16)
      watch.feed(std::string_view(line).substr(at, 1 << 16));
    benchmark::DoNotOptimize(watch.endLine());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_EarlyCancelHugeLine)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
