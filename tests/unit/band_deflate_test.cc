/*
 * Tests deflateRows, which compresses rows pulled from a RowSource into a zlib stream appended to
 * a byte buffer. Its settings give a level and a band count. Every result is judged by inflating
 * it with zlib itself in inflatesTo. Sources are views over one prepared buffer made by sourceOf,
 * and content fills that buffer with either repeating text or pseudo-random bytes. Failing calls
 * must leave the buffer exactly as it was.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/image/band_deflate.h"

namespace {

// Rows as a source hands them out, from one buffer made up front.
RowSource sourceOf(const std::vector<uint8_t>& bytes, size_t rowBytes) {
  // The row count is the buffer size divided by rowBytes, dropping any remainder. The lambda holds
  // a reference to bytes, so the buffer must outlive the source.
  return {bytes.size() / rowBytes, rowBytes,
          [&bytes, rowBytes](size_t first, size_t count, uint8_t* out) {
            // Copies count whole rows starting at row first, with no bounds check, so only rows
            // that exist may be asked for.
            std::memcpy(out, bytes.data() + first * rowBytes, count * rowBytes);
            return true;
          }};
}

std::vector<uint8_t> content(size_t size, bool random) {
  std::vector<uint8_t> bytes(size);
  // A fixed seed stepped by a linear congruential rule makes the noise identical on every run;
  // each byte is the state's top 8 bits.
  uint32_t seed = 5;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] =
        random ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>("row of text "[i % 12]);
  }
  return bytes;
}

// Reads four bytes as a big-endian 32-bit value, the byte order of the zlib trailer.
uint32_t bigEndian(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// zlib as the judge: a valid header, the exact bytes back, the stream ends
// where the data does, and the trailer is the Adler-32 of the whole.
testing::AssertionResult inflatesTo(const std::vector<uint8_t>& stream,
                                    const std::vector<uint8_t>& expected) {
  // Two header bytes plus the four-byte Adler-32 trailer make six at least.
  if (stream.size() < 6) return testing::AssertionFailure() << "too short";
  // The first two bytes read as a 16-bit number must be a multiple of 31, and the low nibble of
  // the first byte must be 8, the deflate method.
  if ((stream[0] * 256 + stream[1]) % 31 != 0 || (stream[0] & 0x0F) != 8)
    return testing::AssertionFailure() << "bad zlib header";
  // One byte more than expected, so output that runs long shows up instead of being cut off.
  std::vector<uint8_t> out(expected.size() + 1);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out, consumed = z.total_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return testing::AssertionFailure() << "inflate says " << rc;
  // Any bytes left unread after the end of the stream count as a failure.
  if (consumed != stream.size()) return testing::AssertionFailure() << "bytes after the stream";
  out.resize(produced);
  if (out != expected) return testing::AssertionFailure() << "different bytes";
  const uint32_t adler =
      static_cast<uint32_t>(adler32(1, expected.data(), static_cast<uInt>(expected.size())));
  // Checks the trailer directly against an Adler-32 computed over the expected bytes.
  if (bigEndian(&stream[stream.size() - 4]) != adler)
    return testing::AssertionFailure() << "wrong Adler-32";
  return testing::AssertionSuccess();
}

TEST(BandDeflate, EveryBandCountAndLevelInflatesToTheRows) {
  struct Case {
    const char* name;
    size_t rows, rowBytes;
    bool random;
  };
  const Case cases[] = {
      {"one byte", 1, 1, false},
      {"one row", 1, 5761, false},
      {"rows fewer than bands", 3, 7, true},
      {"wide rows past a chunk", 5, 200001, false},
      {"text-like", 400, 4321, false},
      {"noise", 300, 3001, true},
  };
  // Each case runs at every level from 0 to 3 with band counts 1, 2, 3, 4 and 7: 6 cases × 4 × 5 =
  // 120 streams.
  for (const Case& c : cases)
    for (int level : {0, 1, 2, 3})
      for (size_t bands : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(testing::Message() << c.name << " level " << level << " bands " << bands);
        const auto rows = content(c.rows * c.rowBytes, c.random);
        std::vector<uint8_t> stream;
        ASSERT_TRUE(deflateRows(sourceOf(rows, c.rowBytes), {level, bands}, stream));
        EXPECT_TRUE(inflatesTo(stream, rows));
      }
}

TEST(BandDeflate, AppendsAfterWhatTheBufferHolds) {
  const auto rows = content(90000, false);
  std::vector<uint8_t> out = {'P', 'N', 'G'};
  // {} gives the default settings. The three bytes already present must survive, with the stream
  // following them.
  ASSERT_TRUE(deflateRows(sourceOf(rows, 900), {}, out));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "PNG");
  EXPECT_TRUE(inflatesTo(std::vector<uint8_t>(out.begin() + 3, out.end()), rows));
}

// A source that stops, settings out of range and an empty source all fail
// and leave the buffer as it was; the next call works again.
TEST(BandDeflate, FailsWithoutWritingAndRecovers) {
  const auto rows = content(500 * 1000, true);
  RowSource stopping = sourceOf(rows, 1000);
  // Zeroes 1000 bytes, then fails on the first request whose first row is 400 or later.
  stopping.make = [](size_t first, size_t, uint8_t* out) {
    std::memset(out, 0, 1000);
    return first < 400;
  };
  const RowSource valid = sourceOf(rows, 1000);
  struct Case {
    const char* name;
    RowSource source;
    DeflateSettings settings;
  };
  // Levels above 3 or below 0, zero bands, zero rows and zero-byte rows must each be refused.
  const Case cases[] = {
      {"source stops", stopping, {}},
      {"level above 3", valid, {4, 2}},
      {"level below 0", valid, {-1, 2}},
      {"no bands", valid, {1, 0}},
      {"no rows", RowSource{0, 1000, valid.make}, {}},
      {"empty rows", RowSource{500, 0, valid.make}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts non-empty, so a failing call that wrote anything would change it.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(deflateRows(c.source, c.settings, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
  // A valid call after all the failures must still succeed.
  std::vector<uint8_t> out;
  ASSERT_TRUE(deflateRows(valid, {}, out));
  EXPECT_TRUE(inflatesTo(out, rows));
}

}  // namespace
