#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program detached from us: its own session, stdio on /dev/null,
// no shell, and never a zombie of ours (an intermediate child that exits at
// once hands it to the init process). Returns its pid; throws
// PlatformError when the program cannot be started.
pid_t spawnDetached(const std::vector<std::string>& argv);
