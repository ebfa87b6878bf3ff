#include "platform/x11/app_catalog.h"

#include <algorithm>
#include <set>

#include "text/utf8_repair.h"
#include "platform/linux/process_tree.h"
#include "platform/linux/program_names.h"
#include "text/identifier_case.h"

namespace fs = std::filesystem;

void AppCatalog::refresh() {
  std::vector<fs::file_time_type> stamps;
  for (const fs::path& dir : applicationDirs()) {
    std::error_code ec;
    stamps.push_back(fs::last_write_time(dir, ec));
  }
  if (loaded_ && stamps == stamps_) return;
  entries_ = installedEntries();
  programs_.clear();
  for (const DesktopEntry& e : entries_) {
    std::optional<std::vector<std::string>> argv = splitExec(e.exec);
    programs_.push_back(argv ? execPrograms(*argv) : std::vector<std::string>{});
  }
  stamps_ = std::move(stamps);
  loaded_ = true;
  ++version_;
}

// Identifiers and names reach the host inside JSON, which must be valid
// UTF-8: one window with stray bytes in a property would otherwise leave a
// whole "apps" answer unwritable.
std::string AppCatalog::identifierFor(const ClientInfo& info) {
  return repairUtf8(rawIdentifierFor(info));
}

std::string AppCatalog::nameFor(const std::string& identifier, const ClientInfo& info) {
  return repairUtf8(rawNameFor(identifier, info));
}

std::string AppCatalog::rawIdentifierFor(const ClientInfo& info) {
  if (!info.gtkApplicationId.empty()) return info.gtkApplicationId;
  if (!info.kdeDesktopFile.empty()) return info.kdeDesktopFile;
  if (info.wmClass.empty()) return {};
  refresh();
  for (const DesktopEntry& e : entries_)
    if (!e.startupWmClass.empty() && e.startupWmClass == info.wmClass) return e.id;
  return info.wmClass;
}

std::string AppCatalog::rawNameFor(const std::string& identifier, const ClientInfo& info) {
  refresh();
  for (const DesktopEntry& e : entries_)
    if (e.id == identifier && !e.name.empty()) return e.name;
  if (!info.wmClass.empty()) return info.wmClass;
  return info.wmInstance;
}

namespace {

void addName(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

bool containsLowered(const std::vector<std::string>& lowered, const std::string& name) {
  return std::find(lowered.begin(), lowered.end(), lowerCaseIdentifier(name)) != lowered.end();
}

}  // namespace

std::vector<std::string> AppCatalog::aliasesFor(const std::vector<const AppWindow*>& windows,
                                                const std::vector<std::string>& programs) {
  std::vector<std::string> names;
  std::vector<std::string> classes;  // lower case, for StartupWMClass
  for (const AppWindow* w : windows) {
    for (const std::string* n : {&w->identifier, &w->info.gtkApplicationId,
                                 &w->info.kdeDesktopFile, &w->info.wmInstance, &w->info.wmClass})
      addName(names, repairUtf8(*n));
    for (const std::string* n : {&w->info.wmInstance, &w->info.wmClass})
      if (!n->empty()) classes.push_back(lowerCaseIdentifier(repairUtf8(*n)));
  }
  for (const std::string& p : programs) addName(names, p);
  refresh();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const DesktopEntry& e = entries_[i];
    bool byClass = !e.startupWmClass.empty() && containsLowered(classes, e.startupWmClass);
    bool byProgram = std::any_of(programs_[i].begin(), programs_[i].end(), [&](const auto& p) {
      return std::find(programs.begin(), programs.end(), p) != programs.end();
    });
    if (byClass || byProgram) addName(names, e.id);
  }
  return names;
}

std::vector<AppWindow> appWindows(AppCatalog& catalog, const std::vector<TopLevel>& tops,
                                  const std::vector<ClientInfo>& clients) {
  std::vector<AppWindow> windows;
  windows.reserve(tops.size());
  for (size_t i = 0; i < tops.size() && i < clients.size(); ++i) {
    AppWindow w{tops[i], clients[i], {}};
    w.identifier = catalog.identifierFor(w.info);
    windows.push_back(std::move(w));
  }
  return windows;
}

std::vector<RunningApplication> runningApplicationsOf(X11Connection& x, AppCatalog& catalog,
                                                      const std::vector<AppWindow>& windows) {
  // Unknown when the chain above us cannot be read: then nobody can be
  // told apart from the host, and everybody is shielded.
  const std::optional<std::set<int32_t>> host = hostPids();
  std::vector<RunningApplication> apps;
  std::set<int32_t> seen;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!it->top.managed || !it->info.pid || !seen.insert(*it->info.pid).second) continue;
    RunningApplication app;
    app.pid = *it->info.pid;
    // The application is named by its most prominent window: a normal one
    // rather than a transient utility window. It goes by the names of all.
    const AppWindow* named = &*it;
    std::vector<const AppWindow*> own;
    for (const AppWindow& w : windows) {
      if (w.info.pid != app.pid) continue;
      own.push_back(&w);
      if (w.top.managed && isRegularWindow(x, w.info)) {
        app.regular = true;
        named = &w;
      }
    }
    if (!named->identifier.empty()) app.bundleId = named->identifier;
    std::string name = catalog.nameFor(named->identifier, named->info);
    if (!name.empty()) app.name = name;
    std::optional<std::vector<std::string>> programs = programNamesOfPid(app.pid);
    app.aliases = catalog.aliasesFor(own, programs.value_or(std::vector<std::string>{}));
    app.shielded = !programs || !host || host->contains(app.pid);
    apps.push_back(std::move(app));
  }
  return apps;
}
