#include "platform/x11/app_catalog.h"

#include <algorithm>
#include <set>

#include "platform/linux/process_tree.h"
#include "text/identifier_case.h"
#include "text/utf8_repair.h"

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
  for (const DesktopEntry& e : entries_.entries())
    if (!e.startupWmClass.empty() && e.startupWmClass == info.wmClass) return e.id;
  return info.wmClass;
}

std::string AppCatalog::rawNameFor(const std::string& identifier, const ClientInfo& info) {
  for (const DesktopEntry& e : entries_.entries())
    if (e.id == identifier && !e.name.empty()) return e.name;
  if (!info.wmClass.empty()) return info.wmClass;
  return info.wmInstance;
}

namespace {

// What the windows give as names, and which of those are classes.
WindowNames windowNames(const std::vector<const AppWindow*>& windows) {
  WindowNames names;
  for (const AppWindow* w : windows) {
    for (const std::string* n : {&w->identifier, &w->info.gtkApplicationId, &w->info.kdeDesktopFile,
                                 &w->info.wmInstance, &w->info.wmClass})
      names.names.push_back(*n);
    for (const std::string* n : {&w->info.wmInstance, &w->info.wmClass})
      if (!n->empty()) names.classes.push_back(lowerCaseIdentifier(repairUtf8(*n)));
  }
  return names;
}

}  // namespace

std::vector<std::string> AppCatalog::aliasesFor(const std::vector<const AppWindow*>& windows,
                                                const std::vector<std::string>& programs) {
  return applicationAliases(entries_, windowNames(windows), programs);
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
    completeApplication(app, catalog.entries(), windowNames(own), host);
    apps.push_back(std::move(app));
  }
  return apps;
}
