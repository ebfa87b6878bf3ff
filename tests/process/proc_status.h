#pragma once

// What the kernel tells of a running process, read from /proc.

#include <sys/types.h>

#include <cstddef>
#include <string>

// Its peak resident memory (VmHWM), in kB; 0 when unreadable.
size_t peakResidentKb(pid_t pid);
// Its CPU time so far, user and system, in seconds.
double cpuSeconds(pid_t pid);
// One line of its status file ("SigIgn:\t..."), the value only; empty when absent.
std::string statusField(pid_t pid, const std::string& name);
