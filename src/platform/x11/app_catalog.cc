#include "platform/x11/app_catalog.h"

#include <algorithm>
#include <map>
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

Naming AppCatalog::namingOf(const ClientInfo& info) {
  if (!info.gtkApplicationId.empty()) return Naming::byGtkApplicationId;
  if (!info.kdeDesktopFile.empty()) return Naming::byKdeDesktopFile;
  if (info.wmClass.empty()) return Naming::none;
  for (const DesktopEntry& e : entries_.entries())
    if (!e.startupWmClass.empty() && e.startupWmClass == info.wmClass) return Naming::byEntry;
  return Naming::byClass;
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

bool namesBetter(const NamingRank& a, const NamingRank& b) {
  if (a.regular != b.regular) return a.regular;
  if (a.naming != b.naming) return a.naming > b.naming;
  if (a.normal != b.normal) return a.normal;
  return a.window < b.window;
}

std::vector<AppWindow> appWindows(AppCatalog& catalog, const std::vector<TopLevel>& tops,
                                  const std::vector<ClientInfo>& clients) {
  std::vector<AppWindow> windows;
  windows.reserve(tops.size());
  for (size_t i = 0; i < tops.size() && i < clients.size(); ++i) {
    AppWindow w{tops[i], clients[i], {}, Naming::none, {}};
    w.identifier = catalog.identifierFor(w.info);
    w.naming = w.identifier.empty() ? Naming::none : catalog.namingOf(w.info);
    w.process.identifier = w.identifier;
    windows.push_back(std::move(w));
  }
  return windows;
}

namespace {

NamingRank rankOf(const X11Connection& x, const AppWindow& w) {
  const bool dialog =
      !w.info.types.empty() && w.info.types.front() == x.atoms().netWmWindowTypeDialog;
  return {isRegularWindow(x, w.info), w.naming, !dialog, w.top.client};
}

}  // namespace

void nameProcesses(const X11Connection& x, AppCatalog& catalog, std::vector<AppWindow>& windows) {
  std::map<int32_t, const AppWindow*> best;
  for (const AppWindow& w : windows) {
    if (!w.top.managed || !w.info.pid) continue;
    const AppWindow*& chosen = best[*w.info.pid];
    if (!chosen || namesBetter(rankOf(x, w), rankOf(x, *chosen))) chosen = &w;
  }
  std::map<int32_t, ProcessName> names;
  for (const auto& [pid, w] : best)
    names[pid] = {w->identifier, catalog.nameFor(w->identifier, w->info)};
  for (AppWindow& w : windows)
    if (w.info.pid && names.contains(*w.info.pid)) w.process = names[*w.info.pid];
}

std::vector<RunningApplication> runningApplicationsOf(X11Connection& x, AppCatalog& catalog,
                                                      HostProcesses& hosts,
                                                      const std::vector<AppWindow>& windows) {
  const HostProcesses* host = hosts.refresh() ? &hosts : nullptr;
  EntryCatalog::Pass pass(catalog.entries());
  std::vector<RunningApplication> apps;
  std::set<int32_t> seen;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!it->top.managed || !it->info.pid || !seen.insert(*it->info.pid).second) continue;
    RunningApplication app;
    app.pid = *it->info.pid;
    // Named for its process (nameProcesses); it goes by the names of all
    // of its windows.
    std::vector<const AppWindow*> own;
    for (const AppWindow& w : windows) {
      if (w.info.pid != app.pid) continue;
      own.push_back(&w);
      if (w.top.managed && isRegularWindow(x, w.info)) app.regular = true;
    }
    if (!it->process.identifier.empty()) app.bundleId = it->process.identifier;
    if (!it->process.name.empty()) app.name = it->process.name;
    completeApplication(app, catalog.entries(), windowNames(own), host);
    apps.push_back(std::move(app));
  }
  return apps;
}
