// Request decoding on any bytes: no crash, no leak, and a decoded request
// is consistent with what the input reader's early cancel sees.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/request.h"
#include "main/early_cancel.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto decoded = decodeRequest(line);
  const bool cancels = asksToCancel(line);
  if (!decoded) return 0;
  require(decoded->keys.contains("id") && decoded->keys.contains("op"),
          "a decoded request has an id and an op");
  // A cancel the reader does not recognise would wait behind the operation
  // it is meant to stop.
  if (decoded->request.op == "cancel") require(cancels, "every decoded cancel is seen early");
  return 0;
}
