// Applications as sway's windows name them: the identifier each window
// gives, and every other name the application goes by (its tier is the
// strictest of them all).

#include "platform/sway/sway_apps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a private data home holding one desktop entry, whose StartupWMClass ExTerm links
// the X11 class to the entry id org.example.Term.
class SwayApps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dh-sway-apps-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "applications");
    std::ofstream(dir_ / "applications" / "org.example.Term.desktop")
        << "[Desktop Entry]\nType=Application\nName=Example Terminal\nExec=exterm\n"
        << "StartupWMClass=ExTerm\n";
    saved_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    // XDG_DATA_DIRS points at a directory that is never created, so system-wide entries cannot
    // match and only the entry above is found.
    setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // Builds a visible window owned by the given pid, with every other field left at its default.
  static SwayWindow window(int64_t id, int32_t pid) {
    SwayWindow w;
    w.id = id;
    w.pid = pid;
    w.visible = true;
    return w;
  }
  static SwayWindow xwaylandWindow(int64_t id, int32_t pid, const std::string& x11Class) {
    SwayWindow w = window(id, pid);
    w.xwayland = true;
    w.x11Class = x11Class;
    return w;
  }
  fs::path dir_;
  std::string saved_;
};

TEST_F(SwayApps, IdentifiersFromAppIdOrTheEntryOfAnX11Class) {
  EntryCatalog catalog;
  SwayWindow native = window(1, getpid());
  native.appId = "org.example.Editor";
  SwayWindow x11 = xwaylandWindow(2, getpid(), "ExTerm");
  SwayWindow unknown = xwaylandWindow(3, getpid(), "Other");
  // Latin-1 bytes must not reach the host's JSON raw.
  SwayWindow nameless = xwaylandWindow(3, getpid(), "Caf\xe9");
  // A native window is named by its appId, and an X11 class matching an entry's StartupWMClass is
  // named by that entry's file name without .desktop.
  EXPECT_EQ(swayIdentifier(catalog, native), "org.example.Editor");
  EXPECT_EQ(swayIdentifier(catalog, x11), "org.example.Term");
  EXPECT_EQ(swayIdentifier(catalog, unknown), "Other");
  // The Latin-1 byte 0xE9 is replaced by U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(swayIdentifier(catalog, nameless), "Caf\xef\xbf\xbd");
  // A native window with no appId has no identifier.
  EXPECT_EQ(swayIdentifier(catalog, window(4, 1)), "");
}

TEST_F(SwayApps, OneApplicationPerProcessNamedByItsFrontWindowGoingByEveryName) {
  EntryCatalog catalog;
  SwayWindow front = window(1, getpid());
  front.appId = "org.example.Editor";
  SwayWindow behind = xwaylandWindow(2, getpid(), "ExTerm");
  SwayWindow ownerless = window(3, 0);
  // With no pid, the window belongs to no process and so yields no application.
  ownerless.pid.reset();
  HostProcesses hosts;
  std::vector<RunningApplication> apps =
      swayApplications(catalog, hosts, {front, behind, ownerless});
  // The two windows sharing this process's pid merge into one application, and its bundleId comes
  // from the first window in the list.
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, getpid());
  EXPECT_EQ(apps[0].bundleId, "org.example.Editor");
  EXPECT_TRUE(apps[0].regular);
  EXPECT_FALSE(apps[0].shielded);  // this test is nobody's host
  const std::vector<std::string>& names = apps[0].aliases;
  for (const char* name : {"org.example.Editor", "ExTerm", "org.example.Term"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // The program behind the windows counts too: a renamed terminal stays one.
  EXPECT_NE(std::find(names.begin(), names.end(), "sway_unit_tests"), names.end());
}

}  // namespace
