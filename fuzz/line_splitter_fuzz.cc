// The line splitter fed any bytes in any chunking, with any limit on what
// it keeps of a line, yields the lines a plain split would (cut at each LF,
// one CR before it dropped, a last unterminated line kept), each cut to its
// first limit + 1 bytes, and shows every byte but the line feeds on the way.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/line_splitter.h"
#include "require.h"

namespace {

std::vector<std::string> plainSplit(const std::string& text, size_t keep) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.substr(0, keep + 1));
  }
  if (start < text.size()) lines.push_back(text.substr(start).substr(0, keep + 1));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t keep =
      in.ConsumeBool() ? LineSplitter::kKeepAll : in.ConsumeIntegralInRange<size_t>(0, 40);
  std::vector<size_t> cuts;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 16); n > 0; --n)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 64));
  const std::string text = in.ConsumeRemainingBytesAsString();

  LineSplitter splitter(keep);
  std::vector<std::string> lines;
  std::string seen;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  auto watch = [&](std::string_view piece) { seen.append(piece); };
  size_t at = 0;
  for (size_t cut : cuts) {
    const size_t length = std::min(cut, text.size() - at);
    splitter.feed(std::string_view(text).substr(at, length), collect, watch);
    at += length;
  }
  splitter.feed(std::string_view(text).substr(at), collect, watch);
  splitter.finish(collect);

  require(lines == plainSplit(text, keep), "lines match a plain split whatever the chunking");
  std::string withoutLineFeeds = text;
  std::erase(withoutLineFeeds, '\n');
  require(seen == withoutLineFeeds, "every byte but the line feeds is seen, in order");
  return 0;
}
