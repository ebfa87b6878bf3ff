/*
 * Completes an application found by its windows: the names it goes by, and whether it is shielded.
 * EntryCatalog re-reads the installed entries only when the mtime of an applications directory
 * changes. Inside a Pass it checks those times once, and it keeps each entry's Exec programs
 * beside it by index. applicationAliases matches entries to the window classes and program names,
 * and completeApplication adds the /proc names and the host check.
 */
#include "platform/linux/running_application.h"

#include <algorithm>

#include "platform/linux/process_tree.h"
#include "platform/linux/program_names.h"
#include "text/identifier_case.h"
#include "text/utf8_repair.h"

namespace fs = std::filesystem;

void EntryCatalog::refresh() {
  if (lookedInPass_) return;
  // Outside any Pass, passes_ is 0, so lookedInPass_ stays false and every call checks the stamps
  // again.
  lookedInPass_ = passes_ > 0;
  std::vector<fs::file_time_type> stamps;
  for (const fs::path& dir : applicationDirs()) {
    std::error_code ec;
    // A directory that cannot be read gives an error stamp instead of throwing, so its appearing
    // later still changes the stamps.
    stamps.push_back(fs::last_write_time(dir, ec));
  }
  if (loaded_ && stamps == stamps_) return;
  entries_ = installedEntries();
  programs_.clear();
  for (const DesktopEntry& e : entries_) {
    std::optional<std::vector<std::string>> argv = splitExec(e.exec);
    // An Exec line that cannot be split gets an empty list, so programs_ stays aligned with
    // entries_ for programsOf.
    programs_.push_back(argv ? execPrograms(*argv) : std::vector<std::string>{});
  }
  stamps_ = std::move(stamps);
  loaded_ = true;
  ++version_;
}

namespace {

void addName(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

// Only `name` is lowered: the window classes are already lower case.
bool containsLowered(const std::vector<std::string>& lowered, const std::string& name) {
  return std::find(lowered.begin(), lowered.end(), lowerCaseIdentifier(name)) != lowered.end();
}

}  // namespace

std::vector<std::string> applicationAliases(EntryCatalog& catalog, const WindowNames& windows,
                                            const std::vector<std::string>& programs) {
  std::vector<std::string> names;
  for (const std::string& n : windows.names) addName(names, repairUtf8(n));
  for (const std::string& p : programs) addName(names, p);
  const std::vector<DesktopEntry>& entries = catalog.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const DesktopEntry& e = entries[i];
    const std::vector<std::string>& starts = catalog.programsOf(i);
    bool byClass = !e.startupWmClass.empty() && containsLowered(windows.classes, e.startupWmClass);
    bool byProgram = std::any_of(starts.begin(), starts.end(), [&](const auto& p) {
      return std::find(programs.begin(), programs.end(), p) != programs.end();
    });
    if (byClass || byProgram) addName(names, e.id);
  }
  return names;
}

void completeApplication(RunningApplication& app, EntryCatalog& catalog, const WindowNames& windows,
                         const HostProcesses* host) {
  std::optional<std::vector<std::string>> programs = programNamesOfPid(app.pid);
  // Without readable program names, matches rest on the window names and classes alone.
  app.aliases = applicationAliases(catalog, windows, programs.value_or(std::vector<std::string>{}));
  app.shielded = !programs || !host || host->holds(app.pid);
}
