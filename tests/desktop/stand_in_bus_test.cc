// Another process of the user stops the real accessibility bus and takes
// its place, answering every focus question with a plain text field while
// the focus is in a password field. The focus is then unknown, and the
// password field receives nothing: judged by the probe's own log.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "desktop_checks.h"
#include "helper_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProbeId = "dev.desktophelper.StandIn";

TEST(StandInBus, FocusReadFromAStandInIsUnknown) {
  DesktopSession* s = DesktopSession::get();
  if (!s) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_GT(s->accessibilityBus(), 0) << "no accessibility bus";
  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "python3 is not installed";
  std::optional<Probe> probe = startProbe(kProbeId, "StandIn", 100, 80, 800, 600);
  ASSERT_TRUE(probe);

  auto front = [](HelperProcess& helper) {
    EXPECT_EQ(parse(helper.request(R"({"id":1,"op":"setApproved","approved":[")" +
                                   std::string(kProbeId) + "\"]}"))
                  ->error(),
              "");
    return parse(helper.request(R"({"id":2,"op":"activate_app","app":")" + std::string(kProbeId) +
                                "\"}"))
        ->text("screenshotId")
        .value_or("");
  };
  auto type = [](HelperProcess& helper, const std::string& shot, const std::string& text) {
    return parse(helper.request(R"({"id":3,"op":"type_text","screenshotId":")" + shot +
                                R"(","text":")" + text + "\"}"))
        ->error();
  };
  {
    // With the real bus the password field is seen for what it is. It lies
    // 170 px down the window: 3/4 of that in the picture.
    HelperProcess helper;
    ASSERT_EQ(parse(helper.request(R"({"id":4,"op":"click","screenshotId":")" + front(helper) +
                                   R"(","x":300,"y":127.5})"))
                  ->error(),
              "");
    std::string code;
    for (int i = 0; i < 20 && code != "secure_field"; ++i) {
      std::this_thread::sleep_for(100ms);
      code = type(helper, front(helper), "before");
    }
    ASSERT_EQ(code, "secure_field");
  }

  // The real launcher goes, with its bus; the stand-in takes its name.
  ASSERT_EQ(kill(-s->accessibilityBus(), SIGKILL), 0);
  std::this_thread::sleep_for(300ms);
  const fs::path ready = s->dir() / "stand-in.ready";
  s->start({"/usr/bin/python3", DH_STAND_IN, s->dir().string(), std::to_string(probe->pid),
            ready.string()});
  for (int i = 0; i < 100 && !fs::exists(ready); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(ready)) << "the stand-in did not start";

  // Five tries, each with a helper new to the buses.
  for (int attempt = 0; attempt < 5; ++attempt) {
    HelperProcess helper;
    const std::string shot = front(helper);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(type(helper, shot, "hunter2"), "focus_unknown");
    EXPECT_EQ(helper.errorOutput(), "");
  }
  std::this_thread::sleep_for(300ms);
  for (const std::string& line : probeLog(*probe))
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// On the genuine bus, another process of the user holds the registry's
// name: it lists the applications, so readings of the focus work, but the
// registrations for focus events reach no application. A focus the probe
// moves by itself to its password entry on the 16th character would go
// unheard between chunks: every reading is unknown instead, and the
// password entry stays empty.
TEST(StandInRegistry, FocusReadBehindAStandInRegistryIsUnknown) {
  DesktopSession* s = DesktopSession::get();
  if (!s) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_GT(s->accessibilityBus(), 0) << "no accessibility bus";
  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "python3 is not installed";
  const std::string id = "dev.desktophelper.Registry";
  std::optional<Probe> probe =
      startProbe(id, "Registry", 100, 80, 800, 600, {"--focus-password-at", "16"});
  ASSERT_TRUE(probe);
  // Queued behind the daemon, the stand-in gets the name when it goes.
  const fs::path ready = s->dir() / "registry-stand-in.ready";
  const std::string queued = ready.string() + ".queued";
  s->start({"/usr/bin/python3", DH_REGISTRY_STAND_IN, std::to_string(probe->pid), ready.string()});
  ASSERT_TRUE(waitUntil([&] { return fileText(queued).ends_with("\n"); }))
      << "the stand-in did not start";
  const pid_t registry = std::stoi(fileText(queued));
  ASSERT_GT(registry, 0);
  ASSERT_EQ(kill(registry, SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(ready); })) << "the stand-in did not get the name";

  HelperProcess helper;
  ASSERT_EQ(parse(helper.request(R"({"id":1,"op":"setApproved","approved":[")" + id + "\"]}"))
                ->error(),
            "");
  auto front = [&] {
    return parse(helper.request(R"({"id":2,"op":"activate_app","app":")" + id + "\"}"))
        ->text("screenshotId")
        .value_or("");
  };
  auto act = [&](const std::string& op, const std::string& fields) {
    return parse(helper.request(R"({"id":3,"op":")" + op + R"(","screenshotId":")" + front() +
                                "\"," + fields + "}"))
        ->error();
  };
  // Into the text entry (90 px down the picture); a first reading, which
  // registers for the events, and then a text that crosses the 16th
  // character.
  ASSERT_EQ(act("click", R"("x":300,"y":90)"), "");
  EXPECT_EQ(act("type_text", R"("text":"x")"), "focus_unknown");
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(act("type_text", R"("text":"abcdefghijklmnopqrstuvwxyz012345")"), "focus_unknown");
  EXPECT_EQ(helper.errorOutput(), "");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(waitForLog(*probe, {"\"field\":\"password\",\"text\""}, 0ms).empty())
      << "the password entry received text";
}

}  // namespace
