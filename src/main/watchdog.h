#pragma once

#include <sys/types.h>

#include "channel/cancellation.h"

// Whether the process that started us is gone: we were reparented, or we
// had no real parent to begin with.
bool parentGone(pid_t parent, pid_t now);

// Checks the parent every 100 ms of boot-time clock; when it is gone,
// raises the stopped flag and ends the process at once with status 0.
[[noreturn]] void watchParent(pid_t parent, Cancellation& cancellation);
