// Which installed entries an application goes by: no display needed.

#include "platform/x11/app_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(CatalogAliases, EntriesMatchByWindowClassInAnyCaseOrByTheProgramTheyStart) {
  // The process id in the name keeps parallel test runs from sharing or removing each other's
  // scratch tree.
  fs::path dir = fs::temp_directory_path() / ("dh-catalog-" + std::to_string(getpid()));
  fs::create_directories(dir / "home/applications");
  fs::create_directories(dir / "sys/applications");
  auto entry = [&](const std::string& id, const std::string& body) {
    std::ofstream(dir / "home/applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\n"
        << body;
  };
  entry("myterm", "Exec=foo\nStartupWMClass=xterm\n");
  entry("monitor-alias", "Exec=env A=1 /usr/bin/lxtask\n");
  entry("python-tool", "Exec=python3 /opt/tool.py\n");
  entry("bare-python", "Exec=python3\n");
  entry("other", "Exec=other\nStartupWMClass=Other\n");
  // Both XDG variables are pointed at the scratch tree before the catalog is built, so the
  // applications directories it finds are these, not the machine's.
  setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1);

  AppCatalog catalog;
  // The window's instance "scratch" and its class "XTerm" both come back as aliases. So does
  // "myterm", whose StartupWMClass=xterm matches the class in another case.
  AppWindow xterm{};
  xterm.info.wmInstance = "scratch";
  xterm.info.wmClass = "XTerm";
  xterm.identifier = "XTerm";
  struct Case {
    std::vector<const AppWindow*> windows;
    std::vector<std::string> programs;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Traced: "lxtask" finds monitor-alias past its "env A=1" prefix and its directory. "python3"
  // with "tool.py" finds only python-tool, whose script is /opt/tool.py, while bare-python stays
  // out. "other.py" matches no entry.
  const std::vector<Case> cases = {
      {{&xterm}, {"xterm"}, {"XTerm", "scratch", "xterm", "myterm"}, {"other", "bare-python"}},
      {{}, {"lxtask"}, {"lxtask", "monitor-alias"}, {"myterm"}},
      // A Python program matches the entry of its own script, never every
      // entry that runs the interpreter.
      {{}, {"python3", "tool.py"}, {"python-tool"}, {"bare-python", "monitor-alias"}},
      {{}, {"python3", "other.py"}, {}, {"python-tool", "bare-python"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = catalog.aliasesFor(c.windows, c.programs);
    auto has = [&](const std::string& n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    for (const std::string& n : c.present) EXPECT_TRUE(has(n)) << n;
    for (const std::string& n : c.absent) EXPECT_FALSE(has(n)) << n;
  }
  fs::remove_all(dir);
}

// One window names its process, whichever is in front: a dialog carrying
// only its class never renames an application whose main window carries
// its GTK id, and among equals the oldest window decides.
TEST(ProcessNaming, TheFirmestRegularWindowNamesItsProcessNeverTheFrontOne) {
  using N = Naming;
  struct Case {
    const char* why;
    // From the cases: the first flag (a regular window) is weighed first, then the naming kind,
    // then the second flag (a normal window rather than a dialog), and last the number, where the
    // lower value is the older window and wins.
    NamingRank better, worse;
  };
  // The naming kinds rank byKdeDesktopFile over byEntry over byClass, and byGtkApplicationId over
  // byClass.
  const std::vector<Case> cases = {
      {"a main window's GTK id outranks a dialog's class", {true, N::byGtkApplicationId, true, 9},
       {true, N::byClass, false, 2}},
      {"a dialog's GTK id outranks a main window's class", {true, N::byGtkApplicationId, false, 9},
       {true, N::byClass, true, 2}},
      {"a regular window outranks a utility one however named", {true, N::byClass, true, 9},
       {false, N::byGtkApplicationId, false, 2}},
      {"an entry's claim outranks a bare class", {true, N::byEntry, true, 9},
       {true, N::byClass, true, 2}},
      {"a KDE desktop file outranks an entry's claim", {true, N::byKdeDesktopFile, true, 9},
       {true, N::byEntry, true, 2}},
      {"equally named: a normal window before a dialog", {true, N::byClass, true, 9},
       {true, N::byClass, false, 2}},
      {"all else equal: the oldest window", {true, N::byClass, true, 2}, {true, N::byClass, true, 9}},
  };
  // Each pair is checked both ways, so namesBetter must be a strict ordering: the worse rank never
  // wins.
  for (const Case& c : cases) {
    EXPECT_TRUE(namesBetter(c.better, c.worse)) << c.why;
    EXPECT_FALSE(namesBetter(c.worse, c.better)) << c.why;
  }
  // Equal ranks are not better than each other, so a tie keeps whichever window was picked first.
  const NamingRank same{true, N::byClass, true, 4};
  EXPECT_FALSE(namesBetter(same, same));
}

}  // namespace
