#pragma once

// Applications as sway's windows name them, completed by the shared Linux
// rules (desktop entries, program names, the host shielded).

#include <string>
#include <vector>

#include "platform/linux/running_application.h"
#include "platform/platform.h"
#include "platform/sway/sway_tree.h"

// A window's identifier: a native client's app_id; for an Xwayland client
// the ID of the entry whose StartupWMClass is its class, else the class.
// Valid UTF-8 (it reaches the host inside JSON); empty when it names none.
std::string swayIdentifier(EntryCatalog& catalog, const SwayWindow& w);

// Distinct pids owning a window, front first (the order of `windows`),
// each named by its frontmost window and going by the names of all of
// them; the host (`hosts`) and unreadable programs shielded.
std::vector<RunningApplication> swayApplications(EntryCatalog& catalog, HostProcesses& hosts,
                                                 const std::vector<SwayWindow>& windows);
