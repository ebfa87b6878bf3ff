#pragma once

#include <functional>
#include <string>
#include <vector>

#include "channel/cancellation.h"

// Reads request lines from `fd` until the end of input (a read error counts
// as the end), repairs their UTF-8, raises the stopped flag at once for a
// cancel line, and hands the lines to `handOver` in input order without
// waiting for them: all complete lines of one read at a time, so a host
// that streams requests costs one hand-over per read, not per line. At the
// end it raises the stopped flag and returns.
void readInput(int fd, Cancellation& cancellation,
               const std::function<void(std::vector<std::string> lines)>& handOver);
