#pragma once

// The half of the running-applications list that every Linux backend
// shares: the installed entries an application matches, the names its
// program goes by, and whether it may be acted on at all. A backend finds
// applications by their windows and hands over what those windows say.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/desktop_entry.h"
#include "platform/platform.h"

// The installed desktop entries, re-read only when an applications/
// directory changed, with the programs each one's Exec starts.
class EntryCatalog {
 public:
  const std::vector<DesktopEntry>& entries() {
    refresh();
    return entries_;
  }
  // The programs entry `i` of entries() starts (see execPrograms).
  const std::vector<std::string>& programsOf(size_t i) const { return programs_[i]; }
  // Changes whenever the installed entries have been read again.
  uint64_t version() {
    refresh();
    return version_;
  }

 private:
  void refresh();
  std::vector<DesktopEntry> entries_;
  std::vector<std::vector<std::string>> programs_;
  std::vector<std::filesystem::file_time_type> stamps_;
  bool loaded_ = false;
  uint64_t version_ = 0;
};

// What an application's windows say it is called.
struct WindowNames {
  std::vector<std::string> names;    // every name they give, in order
  std::vector<std::string> classes;  // those a StartupWMClass may match, lower case
};

// Every name of an application: its windows' names, its programs' names,
// and the ID of every entry whose StartupWMClass is one of the window
// classes or whose Exec starts one of the programs. Each name once; invalid
// UTF-8 repaired, since names reach the host inside JSON.
std::vector<std::string> applicationAliases(EntryCatalog& catalog, const WindowNames& windows,
                                            const std::vector<std::string>& programs);

// Completes an application its backend found by its windows: its aliases,
// and whether it is shielded, i.e. one of `host` (the host's processes,
// hostPids() read once for the whole list; unknown shields everybody, since
// nobody can then be told apart from the host) or a process whose program
// cannot be read.
void completeApplication(RunningApplication& app, EntryCatalog& catalog, const WindowNames& windows,
                         const std::optional<std::set<int32_t>>& host);
