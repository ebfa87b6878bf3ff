#include "platform/image/band_deflate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include "platform/image/worker_thread.h"

namespace {

// Rows are made and fed to the compressor in pieces of about this size:
// small enough to stay in the cache between the two, large enough that the
// calls cost nothing.
constexpr size_t kChunkBytes = 64 * 1024;
// Output kept for the next call up to this size per band; a larger one (a
// photo on screen) is given back rather than held while idle.
constexpr size_t kKeptOutputBytes = 1 << 20;
// The room a caller framing the stream (a PNG writer) adds after it.
constexpr size_t kTrailingRoom = 64;

size_t levelBufferBytes(int level) {
  switch (level) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    case 3: return ISAL_DEF_LVL3_DEFAULT;
    default: return 0;
  }
}

// One band's compressor and the bytes it produced, kept between calls.
struct Band {
  std::unique_ptr<isal_zstream> stream = std::make_unique<isal_zstream>();
  std::vector<uint8_t> levelBuffer;
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> output;
  size_t outputSize = 0;
  uint32_t adler = 1;
  size_t inputBytes = 0;
  bool ok = false;

  void reset(int level, size_t chunkBytes) {
    levelBuffer.resize(levelBufferBytes(level));
    chunk.resize(chunkBytes);
    isal_deflate_init(stream.get());
    stream->level = static_cast<uint32_t>(level);
    stream->level_buf = levelBuffer.data();
    stream->level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    stream->gzip_flag = IGZIP_DEFLATE;
    outputSize = 0;
    adler = 1;
    inputBytes = 0;
    ok = false;
  }

  // Compresses what the stream holds as input, growing the output as needed.
  bool drain() {
    isal_zstream& s = *stream;
    do {
      const size_t want = outputSize + s.avail_in + s.avail_in / 8 + 1024;
      if (output.size() < want) output.resize(std::max(want, output.size() * 2));
      s.next_out = output.data() + outputSize;
      s.avail_out = static_cast<uint32_t>(std::min<size_t>(output.size() - outputSize, UINT32_MAX));
      const uint32_t room = s.avail_out;
      if (isal_deflate(&s) != COMP_OK) return false;
      outputSize += room - s.avail_out;
    } while (s.avail_in > 0 || s.avail_out == 0);
    return true;
  }

  void giveBackIfLarge() {
    if (output.size() <= kKeptOutputBytes) return;
    output.clear();
    output.shrink_to_fit();
  }
};

struct Job {
  const RowSource& source;
  size_t first, end;  // rows
  bool last;          // the band that ends the stream
};

// Makes and compresses rows [first, end) a chunk at a time; gives up as soon
// as `stop` is seen, which any band sets when it fails.
void compressBand(const Job& job, Band& band, std::atomic<bool>& stop) {
  const size_t rowBytes = job.source.rowBytes;
  const size_t rowsPerChunk = band.chunk.size() / rowBytes;
  isal_zstream& s = *band.stream;
  for (size_t row = job.first; row < job.end; row += rowsPerChunk) {
    if (stop.load(std::memory_order_relaxed)) return;
    const size_t count = std::min(rowsPerChunk, job.end - row);
    const size_t bytes = count * rowBytes;
    if (!job.source.make(row, count, band.chunk.data())) {
      stop = true;
      return;
    }
    band.adler = libdeflate_adler32(band.adler, band.chunk.data(), bytes);
    band.inputBytes += bytes;
    const bool bandEnds = row + count == job.end;
    s.next_in = band.chunk.data();
    s.avail_in = static_cast<uint32_t>(bytes);
    // A full flush ends the band on a byte boundary with no final block.
    s.flush = bandEnds && !job.last ? FULL_FLUSH : NO_FLUSH;
    s.end_of_stream = bandEnds && job.last;
    if (!band.drain()) {
      stop = true;
      return;
    }
  }
  if (job.last && s.internal_state.state != ZSTATE_END) {
    stop = true;
    return;
  }
  band.ok = true;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

class BandDeflater {
 public:
  bool compress(const RowSource& source, DeflateSettings settings, std::vector<uint8_t>& out) {
    const size_t count = std::min(settings.bands, source.rows);
    if (bands_.size() < count) bands_.resize(count);
    const size_t rowsPerChunk = std::max<size_t>(1, kChunkBytes / source.rowBytes);
    for (size_t b = 0; b < count; ++b)
      bands_[b].reset(settings.level, rowsPerChunk * source.rowBytes);

    std::vector<Job> jobs;
    for (size_t b = 0; b < count; ++b)
      jobs.push_back(
          {source, source.rows * b / count, source.rows * (b + 1) / count, b + 1 == count});
    std::atomic<bool> stop = false;
    // The worker takes the odd bands and this thread the even ones.
    auto share = [&](size_t from) {
      for (size_t b = from; b < count; b += 2) compressBand(jobs[b], bands_[b], stop);
    };
    if (count > 1) worker_.start([&] { share(1); });
    try {
      share(0);
    } catch (...) {
      stop = true;
      if (count > 1) worker_.finish();
      throw;
    }
    if (count > 1) worker_.finish();

    const bool ok =
        std::all_of(bands_.begin(), bands_.begin() + count, [](const Band& b) { return b.ok; });
    if (ok) append(count, out);
    for (Band& b : bands_) b.giveBackIfLarge();
    return ok;
  }

 private:
  void append(size_t count, std::vector<uint8_t>& out) {
    size_t total = 2 + 4 + kTrailingRoom;
    for (size_t b = 0; b < count; ++b) total += bands_[b].outputSize;
    out.reserve(out.size() + total);
    // 32 KiB window, deflate, the fastest-level hint; a multiple of 31.
    out.push_back(0x78);
    out.push_back(0x01);
    uint32_t adler = bands_[0].adler;
    for (size_t b = 0; b < count; ++b) {
      const Band& band = bands_[b];
      out.insert(out.end(), band.output.begin(), band.output.begin() + band.outputSize);
      if (b > 0)
        adler = static_cast<uint32_t>(
            adler32_combine(adler, band.adler, static_cast<z_off_t>(band.inputBytes)));
    }
    putBigEndian(out, adler);
  }

  std::vector<Band> bands_;
  WorkerThread worker_;
};

}  // namespace

bool deflateRows(const RowSource& source, DeflateSettings settings, std::vector<uint8_t>& out) {
  if (settings.level < ISAL_DEF_MIN_LEVEL || settings.level > ISAL_DEF_MAX_LEVEL ||
      settings.bands == 0 || source.rows == 0 || source.rowBytes == 0 || !source.make)
    return false;
  static std::mutex serialised;
  static BandDeflater deflater;
  std::lock_guard lock(serialised);
  return deflater.compress(source, settings, out);
}
