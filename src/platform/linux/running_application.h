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
#include "platform/linux/process_tree.h"
#include "platform/platform.h"

// The installed desktop entries, re-read only when an applications/
// directory changed, with the programs each one's Exec starts.
class EntryCatalog {
 public:
  // While one lives, the directories are looked at only at its first
  // lookup: a pass over the windows looks up every window and application,
  // and one look is as fresh as the pass can tell apart anyway.
  class Pass {
   public:
    explicit Pass(EntryCatalog& catalog) : catalog_(catalog) { ++catalog_.passes_; }
    ~Pass() {
      if (--catalog_.passes_ == 0) catalog_.lookedInPass_ = false;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    EntryCatalog& catalog_;
  };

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
  int passes_ = 0;
  bool lookedInPass_ = false;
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
// and whether it is shielded, i.e. one of the host's processes (`host`,
// refreshed once for the whole list; null when they cannot be told, which
// shields everybody, since nobody can then be told apart from the host) or
// a process whose program cannot be read.
void completeApplication(RunningApplication& app, EntryCatalog& catalog, const WindowNames& windows,
                         const HostProcesses* host);
