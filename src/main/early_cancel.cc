#include "main/early_cancel.h"

namespace {

constexpr std::string_view kCancel = "cancel";

}  // namespace

void EarlyCancel::feed(std::string_view piece) {
  // Once the answer is known, the rest of a long line need not be read.
  if (scan_.failed()) return;
  if (auto op = scan_.op(); op && *op != kCancel) return;
  scan_.feed(piece);
}

bool EarlyCancel::endLine() {
  const bool cancel = scan_.finish() && scan_.op() == kCancel;
  scan_ = JsonScan();
  return cancel;
}

bool asksToCancel(std::string_view line) {
  EarlyCancel watch;
  watch.feed(line);
  return watch.endLine();
}
