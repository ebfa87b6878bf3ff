#include "main/input_reader.h"

#include <cerrno>
#include <memory>

#include <poll.h>
#include <unistd.h>

#include "channel/request.h"
#include "main/early_cancel.h"
#include "main/line_splitter.h"
#include "text/utf8_repair.h"

namespace {

// Large reads keep the system calls few when the host streams requests.
constexpr size_t kChunk = 1 << 16;

// A read of up to `size` bytes; 0 at the end of input or on an error.
size_t readSome(int fd, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A host may hand us a non-blocking descriptor: wait for input.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return 0;
  }
}

// Reads and hands over lines until the end of input; may throw when memory
// runs out.
void readLines(int fd, Cancellation& cancellation,
               const std::function<void(LineBatch lines)>& handOver) {
  LineBatch batch;
  EarlyCancel watch;
  auto seen = [&](std::string_view piece) { watch.feed(piece); };
  auto take = [&](std::string_view line) {
    appendRepairedUtf8(line, batch.text());
    batch.end();
    // Before the line's task exists, so a cancel holds even while the main
    // executor is occupied.
    if (watch.endLine()) cancellation.cancel();
  };
  auto flush = [&] {
    if (batch.empty()) return;
    handOver(std::move(batch));
    batch = LineBatch();
  };

  // A line past the limit is refused whatever it holds, so no more of it
  // is kept than shows that it is too long.
  LineSplitter splitter(kMaxRequestBytes);
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    const size_t n = readSome(fd, buffer.get(), kChunk);
    if (n == 0) break;
    batch.reserve(n);
    splitter.feed(std::string_view(buffer.get(), n), take, seen);
    flush();
  }
  splitter.finish(take);
  flush();
}

}  // namespace

void readInput(int fd, Cancellation& cancellation,
               const std::function<void(LineBatch lines)>& handOver) {
  try {
    readLines(fd, cancellation, handOver);
  } catch (...) {
    // Input that cannot be taken in (no memory for a line, say) is a failed
    // read, and a failed read is the end of input. Thrown on, it would end
    // the process from the reader's thread.
  }
  cancellation.cancel();
}
