#include "platform/x11/app_catalog.h"

#include <algorithm>
#include <set>

#include "channel/utf8_repair.h"

namespace fs = std::filesystem;

void AppCatalog::refresh() {
  std::vector<fs::file_time_type> stamps;
  for (const fs::path& dir : applicationDirs()) {
    std::error_code ec;
    stamps.push_back(fs::last_write_time(dir, ec));
  }
  if (loaded_ && stamps == stamps_) return;
  entries_ = installedEntries();
  stamps_ = std::move(stamps);
  loaded_ = true;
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

std::optional<std::vector<AppWindow>> appWindows(X11Connection& x, AppCatalog& catalog,
                                                 bool viewableOnly) {
  std::optional<std::vector<TopLevel>> tops = scanTopLevels(x, viewableOnly);
  if (!tops) return std::nullopt;
  std::vector<ClientInfo> infos = readClients(x, *tops);
  std::vector<AppWindow> windows;
  windows.reserve(tops->size());
  for (size_t i = 0; i < tops->size(); ++i) {
    AppWindow w{(*tops)[i], std::move(infos[i]), {}};
    w.identifier = catalog.identifierFor(w.info);
    windows.push_back(std::move(w));
  }
  return windows;
}

std::vector<RunningApplication> runningApplicationsOf(X11Connection& x, AppCatalog& catalog,
                                                      const std::vector<AppWindow>& windows) {
  std::vector<RunningApplication> apps;
  std::set<int32_t> seen;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!it->top.managed || !it->info.pid || !seen.insert(*it->info.pid).second) continue;
    RunningApplication app;
    app.pid = *it->info.pid;
    // The application is named by its most prominent window: a normal one
    // rather than a transient utility window.
    const AppWindow* named = &*it;
    for (const AppWindow& w : windows) {
      if (!w.top.managed || w.info.pid != app.pid) continue;
      if (isRegularWindow(x, w.info)) {
        app.regular = true;
        named = &w;
      }
    }
    if (!named->identifier.empty()) app.bundleId = named->identifier;
    std::string name = catalog.nameFor(named->identifier, named->info);
    if (!name.empty()) app.name = name;
    apps.push_back(std::move(app));
  }
  return apps;
}
