// UTF-8 repair on any bytes: the result is valid, valid input is kept as it
// is, repair is idempotent, and no ASCII byte is lost or invented.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "require.h"
#include "text/utf8_repair.h"

namespace {

std::string asciiOf(std::string_view bytes) {
  std::string ascii;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  return ascii;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = repairUtf8(bytes);
  require(validUtf8(repaired), "repaired text is valid UTF-8");
  if (validUtf8(bytes)) require(repaired == bytes, "valid text is kept unchanged");
  require(repairUtf8(repaired) == repaired, "repair is idempotent");
  // An ASCII byte never belongs to an ill-formed sequence, so it survives.
  require(asciiOf(bytes) == asciiOf(repaired), "ASCII bytes survive in order");

  std::string appended = "prefix";
  appendRepairedUtf8(bytes, appended);
  require(appended == "prefix" + repaired, "appending repairs the same way");
  return 0;
}
