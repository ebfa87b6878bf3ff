#include "main/watchdog.h"

#include <ctime>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Through the system call itself: the C library's wrapper is newer than
// some we build with.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the process behind the descriptor has ended.
bool ended(int pidfd) {
  if (pidfd < 0) return false;
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace

Parent currentParent() {
  Parent parent{::getppid(), -1};
  // Id 0 names no process we can see: only a change of parent tells then.
  if (parent.pid > 0) parent.pidfd = pidfdOpen(parent.pid);
  // It may have gone between the two calls, its id even reused since.
  if (parent.pidfd >= 0 && ::getppid() != parent.pid) {
    ::close(parent.pidfd);
    parent.pidfd = -1;
    parent.pid = -1;  // no process has that id: gone at the first check
  }
  return parent;
}

bool parentGone(pid_t parent, pid_t now, bool ended) { return ended || now != parent; }

void watchParent(Parent parent, Cancellation& cancellation) {
  const timespec interval{0, 100'000'000};
  while (!parentGone(parent.pid, ::getppid(), ended(parent.pidfd))) {
    // An interrupted pause just means an earlier check.
    clock_nanosleep(CLOCK_BOOTTIME, 0, &interval, nullptr);
  }
  cancellation.cancel();
  // Nothing to flush: responses are written unbuffered.
  ::_exit(0);
}
