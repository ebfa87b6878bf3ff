#include "main/watchdog.h"

#include <ctime>

#include <unistd.h>

bool parentGone(pid_t parent, pid_t now) { return parent <= 1 || now != parent; }

void watchParent(pid_t parent, Cancellation& cancellation) {
  const timespec interval{0, 100'000'000};
  while (!parentGone(parent, ::getppid())) {
    // An interrupted pause just means an earlier check.
    clock_nanosleep(CLOCK_BOOTTIME, 0, &interval, nullptr);
  }
  cancellation.cancel();
  // Nothing to flush: responses are written unbuffered.
  ::_exit(0);
}
