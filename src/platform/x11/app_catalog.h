#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/running_application.h"
#include "platform/platform.h"
#include "platform/x11/x11_windows.h"

// How firmly a window names its application, weakest first: its class
// alone, an installed entry claiming that class, then a name its toolkit
// was given for the application itself.
enum class Naming { none, byClass, byEntry, byKdeDesktopFile, byGtkApplicationId };

// What a window's process is called: one identifier and one name for all
// of its windows, whichever of them is in front.
struct ProcessName {
  std::string identifier;  // empty when none of its windows names it
  std::string name;
  bool operator==(const ProcessName&) const = default;
};

// A client window with the application it belongs to.
struct AppWindow {
  TopLevel top;
  ClientInfo info;
  std::string identifier;  // what this window alone says; empty when nothing
  Naming naming = Naming::none;
  ProcessName process;  // set by nameProcesses
};

// What decides which window names its process, best first: a regular
// window (normal or dialog) before a utility one, the firmest naming, a
// normal window before a dialog, then the oldest (lowest) window id, so
// the choice never follows the stacking order.
struct NamingRank {
  bool regular = false;
  Naming naming = Naming::none;
  bool normal = false;
  uint32_t window = 0;
};
// Whether `a` names its process better than `b`.
bool namesBetter(const NamingRank& a, const NamingRank& b);

// Names applications from what their windows say, using the installed
// desktop entries (re-read only when an applications/ directory changed).
class AppCatalog {
 public:
  // The first of: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, the ID of
  // the entry whose StartupWMClass is the WM_CLASS class, the class itself.
  std::string identifierFor(const ClientInfo& info);
  // Which of those the window's identifier came from.
  Naming namingOf(const ClientInfo& info);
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

// Gives every window of a process that has a managed window the name of
// the one managed window that names the process best (namesBetter). A
// modal dialog in front that carries only its class thus leaves the
// application's identifier as it was: hosts keep acting on one id.
void nameProcesses(const X11Connection& x, AppCatalog& catalog, std::vector<AppWindow>& windows);

// Distinct pids owning a managed window, in stacking order of their
// topmost window (front first), named as nameProcesses named them, each
// completed as every Linux backend completes its applications
// (completeApplication: aliases, shielding from `hosts`).
std::vector<RunningApplication> runningApplicationsOf(X11Connection& x, AppCatalog& catalog,
                                                      HostProcesses& hosts,
                                                      const std::vector<AppWindow>& windows);
