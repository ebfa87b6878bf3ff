#pragma once

// Appends every line a test sends to the helper and every line it gets back
// to the file named by DH_RESPONSE_LOG, when that is set, so that a later
// step can check real responses against the protocol's schemas. One record
// per line: the helper's pid, "in" or "out", a tab, the line itself.

#include <sys/types.h>

#include <string_view>

// Each complete line of `bytes` (up to a line feed) as sent to `helper`.
void logSentLines(pid_t helper, std::string_view bytes);
// One line the helper wrote, without its line feed.
void logReceivedLine(pid_t helper, std::string_view line);
