#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A zlib stream of many rows, compressed in bands of whole rows at the same
// time on two threads. Each band is deflated on its own and ends on a byte
// boundary without a final block (a full flush), except the last, which
// ends the stream; so the bands' raw deflate data simply follow each other,
// and the Adler-32 of the whole is combined from the bands' own. A band
// cannot refer back into the one before: the stream is a little larger than
// one made in a single pass, and the rows decode exactly the same.
//
// ISA-L's igzip does the compression: on screen content it is several times
// faster than libdeflate and zlib at a few percent more bytes (the
// figures are in bench/png_bench.cc and the README).

// The rows to compress, made on demand a chunk at a time so that no buffer
// of the whole image is needed: `make` writes rows [first, first + count)
// to `out`, `rowBytes` each, or returns false to stop the whole stream.
// It is called from both threads at once, for different rows.
struct RowSource {
  size_t rows = 0;
  size_t rowBytes = 0;
  std::function<bool(size_t first, size_t count, uint8_t* out)> make;
};

struct DeflateSettings {
  int level = 1;     // ISA-L's compression level, 0 to 3
  size_t bands = 2;  // at most one per row; the threads share them out
};

// Appends the zlib stream of every row to `out`. False, with `out` as it was
// given, when the level is out of range, the source is empty, or `make`
// stopped. Calls are serialised: the threads and the buffers they use are
// kept for the next call.
bool deflateRows(const RowSource& source, DeflateSettings settings, std::vector<uint8_t>& out);
