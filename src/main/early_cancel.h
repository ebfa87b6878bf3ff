#pragma once

#include <string_view>

#include "channel/json_scan.h"

// Watches one line at a time, its bytes as they arrive, for a JSON object
// whose top-level "op" is the string "cancel". Anything else, unparsable
// text included, is simply not a cancel. The line need not be a valid
// request and may be of any length: none of it is kept.
class EarlyCancel {
 public:
  void feed(std::string_view piece);
  // The line has ended: whether it asks to cancel. Then ready for the next.
  bool endLine();

 private:
  JsonScan scan_;
};

// The same for one whole line.
bool asksToCancel(std::string_view line);
