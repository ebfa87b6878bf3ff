// Desktop entries and their Exec lines: no display needed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/desktop_entry.h"

namespace {

// Pairs an Exec line with the argv that splitExec must return for it; std::nullopt marks a line it
// must reject.
struct ExecCase {
  const char* exec;
  std::optional<std::vector<std::string>> argv;
};

TEST(SplitExec, QuotingFieldCodesAndErrors) {
  using V = std::vector<std::string>;
  // Field codes standing alone, such as %U or %f, drop out whole, %% becomes one percent sign, and
  // double quotes group words with backslash escapes inside them. A line with no program left,
  // like "%U", yields nothing.
  const ExecCase cases[] = {
      {"gedit %U", V{"gedit"}},
      {"/usr/bin/app --new-window %f", V{"/usr/bin/app", "--new-window"}},
      {"app %F %u %i %c %k", V{"app"}},
      {"app --x=%u", V{"app", "--x="}},  // a code inside an argument goes, the argument stays
      {"app 100%%", V{"app", "100%"}},
      {"\"/opt/My App/bin/app\" --flag", V{"/opt/My App/bin/app", "--flag"}},
      {R"(app "a \"quoted\" \\ \$ \` word")", V{"app", R"(a "quoted" \ $ ` word)"}},
      {"app \"\"", V{"app", ""}},  // an explicit empty argument is kept
      {"  app   two  ", V{"app", "two"}},
      {"sh -c 'echo hi'", V{"sh", "-c", "'echo", "hi'"}},  // no shell: single quotes are plain
      {"app \"unterminated", std::nullopt},
      {"app %z", std::nullopt},
      {"app %", std::nullopt},
      {"", std::nullopt},
      {"%U", std::nullopt},
  };
  for (const ExecCase& c : cases) EXPECT_EQ(splitExec(c.exec), c.argv) << c.exec;
}

TEST(ParseDesktopEntry, ReadsTheEntryGroupOnly) {
  // The Exec and Name under [Desktop Action new] come after the entry group and must not overwrite
  // its values; the localized Name[de] must not replace Name either.
  std::optional<DesktopEntry> e = parseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Text\\sEditor\nName[de]=Editor\n"
      "Exec=edit %U\nStartupWMClass=Edit\n[Desktop Action new]\nExec=other\nName=New\n");
  ASSERT_TRUE(e);
  // A \s in a value decodes to a space.
  EXPECT_EQ(e->name, "Text Editor");
  EXPECT_EQ(e->exec, "edit %U");
  EXPECT_EQ(e->startupWmClass, "Edit");
  // Entries of Type Link, and entries with Hidden=true, yield nothing.
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Link\nURL=x\n"));
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n"));
}

TEST(EntryFiles, UserEntriesShadowSystemOnesAndIdsAreChecked) {
  namespace fs = std::filesystem;
  // The pid in the name keeps two runs of this binary out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("dh-entries-" + std::to_string(getpid()));
  fs::create_directories(dir / "home/applications/vendor");
  fs::create_directories(dir / "sys/applications");
  std::ofstream(dir / "home/applications/a.desktop")
      << "[Desktop Entry]\nType=Application\nExec=user\n";
  std::ofstream(dir / "sys/applications/a.desktop")
      << "[Desktop Entry]\nType=Application\nExec=system\n";
  std::ofstream(dir / "home/applications/vendor/b.desktop")
      << "[Desktop Entry]\nType=Application\nExec=b\n";
  // Point the lookup at the temporary tree; a.desktop exists under both, so the expectations show
  // which directory wins.
  setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1);

  EXPECT_EQ(entryFileForId("a"), dir / "home/applications/a.desktop");
  // A dash in the id maps to a subdirectory: vendor-b finds vendor/b.desktop.
  EXPECT_EQ(entryFileForId("vendor-b"), dir / "home/applications/vendor/b.desktop");
  EXPECT_FALSE(entryFileForId("missing"));
  // Ids that climb out of the applications directory, empty ids and ids starting with a dot all
  // find nothing.
  EXPECT_FALSE(entryFileForId("../sys/applications/a"));
  EXPECT_FALSE(entryFileForId(""));
  EXPECT_FALSE(entryFileForId(".a"));
  // A NUL would cut the file name short, here to the file "a".
  std::ofstream(dir / "home/applications/a") << "[Desktop Entry]\nType=Application\nExec=x\n";
  EXPECT_FALSE(entryFileForId(std::string("a\0", 2)));
  fs::remove(dir / "home/applications/a");
  std::vector<DesktopEntry> all = installedEntries();
  // a.desktop counts once despite both copies, plus vendor/b.desktop, so two.
  ASSERT_EQ(all.size(), 2u);
  for (const DesktopEntry& e : all) {
    if (e.id == "a") {
      EXPECT_EQ(e.exec, "user");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
