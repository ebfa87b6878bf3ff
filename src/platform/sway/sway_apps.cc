#include "platform/sway/sway_apps.h"

#include <optional>
#include <set>

#include "platform/linux/process_tree.h"
#include "text/identifier_case.h"
#include "text/utf8_repair.h"

namespace {

std::string rawIdentifier(EntryCatalog& catalog, const SwayWindow& w) {
  if (!w.appId.empty()) return w.appId;
  if (w.x11Class.empty()) return {};
  for (const DesktopEntry& e : catalog.entries())
    if (!e.startupWmClass.empty() && e.startupWmClass == w.x11Class) return e.id;
  return w.x11Class;
}

std::string nameOf(EntryCatalog& catalog, const std::string& identifier, const SwayWindow& w) {
  for (const DesktopEntry& e : catalog.entries())
    if (e.id == identifier && !e.name.empty()) return repairUtf8(e.name);
  for (const std::string* n : {&w.appId, &w.x11Class, &w.x11Instance})
    if (!n->empty()) return repairUtf8(*n);
  return {};
}

// Every name the windows give; an app_id is matched against StartupWMClass
// as a class is, the way desktops match Wayland windows to their entries.
WindowNames windowNames(EntryCatalog& catalog, const std::vector<const SwayWindow*>& windows) {
  WindowNames names;
  for (const SwayWindow* w : windows) {
    names.names.push_back(swayIdentifier(catalog, *w));
    for (const std::string* n : {&w->appId, &w->x11Instance, &w->x11Class}) {
      names.names.push_back(*n);
      if (!n->empty()) names.classes.push_back(lowerCaseIdentifier(repairUtf8(*n)));
    }
  }
  return names;
}

}  // namespace

std::string swayIdentifier(EntryCatalog& catalog, const SwayWindow& w) {
  return repairUtf8(rawIdentifier(catalog, w));
}

std::vector<RunningApplication> swayApplications(EntryCatalog& catalog, HostProcesses& hosts,
                                                 const std::vector<SwayWindow>& windows) {
  const HostProcesses* host = hosts.refresh() ? &hosts : nullptr;
  EntryCatalog::Pass pass(catalog);
  std::vector<RunningApplication> apps;
  std::set<int32_t> seen;
  for (const SwayWindow& front : windows) {
    if (!front.pid || !seen.insert(*front.pid).second) continue;
    RunningApplication app;
    app.pid = *front.pid;
    app.regular = true;  // sway manages only application windows
    std::string identifier = swayIdentifier(catalog, front);
    if (!identifier.empty()) app.bundleId = identifier;
    std::string name = nameOf(catalog, identifier, front);
    if (!name.empty()) app.name = name;
    std::vector<const SwayWindow*> own;
    for (const SwayWindow& w : windows)
      if (w.pid == front.pid) own.push_back(&w);
    completeApplication(app, catalog, windowNames(catalog, own), host);
    apps.push_back(std::move(app));
  }
  return apps;
}
