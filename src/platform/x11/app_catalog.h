#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/running_application.h"
#include "platform/platform.h"
#include "platform/x11/x11_windows.h"

// A client window with the application it belongs to.
struct AppWindow {
  TopLevel top;
  ClientInfo info;
  std::string identifier;  // empty when the window names no application
};

// Names applications from what their windows say, using the installed
// desktop entries (re-read only when an applications/ directory changed).
class AppCatalog {
 public:
  // The first of: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, the ID of
  // the entry whose StartupWMClass is the WM_CLASS class, the class itself.
  std::string identifierFor(const ClientInfo& info);
  // The entry's Name, else the WM_CLASS class, else its instance.
  std::string nameFor(const std::string& identifier, const ClientInfo& info);
  // Every name of an application with these windows running these
  // programs: each window's identifier, WM_CLASS instance and class, GTK
  // application id and KDE desktop file; the program names themselves; and
  // the ID of every entry whose StartupWMClass is one of the window classes
  // (in any case) or whose Exec starts one of the programs.
  std::vector<std::string> aliasesFor(const std::vector<const AppWindow*>& windows,
                                      const std::vector<std::string>& programs);
  // Changes whenever the installed entries have been read again.
  uint64_t version() { return entries_.version(); }
  EntryCatalog& entries() { return entries_; }

 private:
  std::string rawIdentifierFor(const ClientInfo& info);
  std::string rawNameFor(const std::string& identifier, const ClientInfo& info);
  EntryCatalog entries_;
};

// The top-levels with their clients and identifiers, bottom to top.
std::vector<AppWindow> appWindows(AppCatalog& catalog, const std::vector<TopLevel>& tops,
                                  const std::vector<ClientInfo>& clients);

// Distinct pids owning a managed window, in stacking order of their
// topmost window (front first), each completed as every Linux backend
// completes its applications (completeApplication: aliases, shielding).
std::vector<RunningApplication> runningApplicationsOf(X11Connection& x, AppCatalog& catalog,
                                                      const std::vector<AppWindow>& windows);
