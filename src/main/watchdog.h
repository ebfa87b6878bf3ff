#pragma once

#include <sys/types.h>

#include "channel/cancellation.h"

// The process that started us, as it was at start: its id as we see it (0
// when it lives outside our PID namespace) and, where the system allows,
// a descriptor that stays bound to that very process.
struct Parent {
  pid_t pid = 0;
  int pidfd = -1;
};

// Takes hold of the parent now, before it has had a chance to go.
Parent currentParent();

// Whether the process that started us is gone: we were given another
// parent, whatever either's number (a host may well be PID 1 in its
// container), or the parent's own descriptor says it has ended.
bool parentGone(pid_t parent, pid_t now, bool ended);

// Checks the parent every 100 ms of boot-time clock; when it is gone,
// raises the stopped flag and ends the process at once with status 0.
[[noreturn]] void watchParent(Parent parent, Cancellation& cancellation);
