#pragma once

#include <functional>
#include <string>

#include "channel/cancellation.h"

// Reads request lines from `fd` until the end of input (a read error counts
// as the end), repairs their UTF-8, raises the stopped flag at once for a
// cancel line, and hands every line to `handOver` without waiting for it.
// At the end it raises the stopped flag and returns.
void readInput(int fd, Cancellation& cancellation,
               const std::function<void(std::string line)>& handOver);
