// The streaming JSON scan that the input reader's early cancel runs over
// lines of any length, fed any bytes in any chunking. The handler decodes
// the line after its UTF-8 is repaired, so the scan of the raw bytes must
// accept exactly what simdjson accepts of the repaired text (numbers of
// any size aside), whatever the chunking, and see a cancel exactly when
// the decoded line is one.

#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/json_scan.h"
#include "main/early_cancel.h"
#include "require.h"
#include "text/utf8_repair.h"

namespace {

// Whether simdjson's only complaint is the size of a number, which the
// scan does not judge.
bool numberTooLarge(simdjson::error_code error) {
  return error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<size_t> cuts;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 32));
  const std::string text = in.ConsumeRemainingBytesAsString();

  JsonScan scan;
  EarlyCancel early;
  size_t at = 0;
  for (size_t cut : cuts) {
    const std::string_view piece = std::string_view(text).substr(at, cut);
    scan.feed(piece);
    early.feed(piece);
    at += piece.size();
  }
  scan.feed(std::string_view(text).substr(at));
  early.feed(std::string_view(text).substr(at));
  const bool scanned = scan.finish();
  require(early.endLine() == asksToCancel(text), "the early cancel does not depend on chunking");

  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const std::string repaired = repairUtf8(text);
  const auto error = parser.parse(repaired).get(root);
  if (error == simdjson::SUCCESS) {
    require(scanned, "the scan accepts every text simdjson accepts");
  } else if (!numberTooLarge(error)) {
    require(!scanned, "the scan rejects every text simdjson rejects");
  }
  if (error != simdjson::SUCCESS || !scanned) return 0;

  // The scan's answer: none without an "op" key, the value when it is a
  // short string, empty for any other value.
  simdjson::dom::object object;
  simdjson::dom::element value;
  std::optional<std::string_view> expected;
  if (root.get_object().get(object) == simdjson::SUCCESS &&
      object.at_key("op").get(value) == simdjson::SUCCESS) {
    std::string_view op;
    const bool shortString =
        value.get_string().get(op) == simdjson::SUCCESS && op.size() <= JsonScan::kShortString;
    expected = shortString ? op : std::string_view();
  }
  if (repaired == text) require(scan.op() == expected, "the scan names the first top-level op");
  const bool hasOp = expected.has_value();
  const std::string_view op = expected.value_or(std::string_view());
  require(asksToCancel(text) == (hasOp && op == "cancel"),
          "a cancel is seen exactly when it is one");
  return 0;
}
