#pragma once

// What every backend's launch must do, checked on the session it drives:
// the installed entry dev.desktophelper.Launched starts, detached, and the
// call returns once its window is there, named by the entry's ID.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

inline void expectLaunchOfTheInstalledEntry(Platform& platform) {
  const std::string id = "dev.desktophelper.Launched";
  EXPECT_FALSE(platform.applicationFile("dev.desktophelper.NotInstalled"));
  std::optional<std::string> file = platform.applicationFile(id);
  ASSERT_TRUE(file);
  // A launch runs only what was judged.
  ASSERT_TRUE(platform.launchAliases(*file));
  RunningApplication app = platform.launch(*file, {});
  EXPECT_EQ(app.bundleId, id);
  EXPECT_TRUE(app.regular);
  EXPECT_GT(app.pid, 0);
  EXPECT_EQ(platform.applicationsWithBundleId(id).size(), 1u);
  // Detached: it is nobody's zombie and not ours to reap.
  EXPECT_EQ(getpgid(app.pid), getsid(app.pid));
  kill(app.pid, SIGTERM);
  for (int i = 0; i < 100 && !platform.applicationsWithBundleId(id).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
