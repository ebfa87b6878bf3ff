// The line splitter fed any bytes in any chunking yields the lines a plain
// split would: cut at each LF, one CR before it dropped, a last unterminated
// line kept.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/line_splitter.h"
#include "require.h"

namespace {

std::vector<std::string> plainSplit(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<size_t> cuts;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 16); n > 0; --n)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 64));
  const std::string text = in.ConsumeRemainingBytesAsString();

  LineSplitter splitter;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  size_t at = 0;
  for (size_t cut : cuts) {
    const size_t length = std::min(cut, text.size() - at);
    splitter.feed(std::string_view(text).substr(at, length), collect);
    at += length;
  }
  splitter.feed(std::string_view(text).substr(at), collect);
  if (auto last = splitter.finish()) lines.push_back(*last);

  require(lines == plainSplit(text), "lines match a plain split whatever the chunking");
  return 0;
}
