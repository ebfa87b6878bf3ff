#include "virtual_time.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int64_t> skipped{0};

}  // namespace

void advanceBootClock(std::chrono::nanoseconds by) { skipped += by.count(); }

// Takes the place of the C library's function for the whole program; the
// real clock is read through the system call underneath.
extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
  if (syscall(SYS_clock_gettime, clock, ts) != 0) return -1;
  if (clock != CLOCK_BOOTTIME) return 0;
  const int64_t ns = ts->tv_nsec + skipped.load();
  ts->tv_sec += ns / 1000000000;
  ts->tv_nsec = ns % 1000000000;
  return 0;
}
