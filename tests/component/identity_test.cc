// An application's tier is the strictest of every name it goes by: the
// identifier the host uses, and whatever else the desktop knows it as.

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

// The point fields every click in this file uses.
const std::string kShot = R"(,"x":300,"y":300)";

// The standard desktop on X11, its application renamed: a terminal started
// with a class of its own choosing.
std::string renamedTerminal(Rig& rig) {
  // Process 42 goes by three names here. The request uses the one that means nothing to the tier
  // table, and the others still count.
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.desktop.aliases[42] = {"Scratchpad", "scratchpad", "sakura"};
  return readyDesktop(rig, "Scratchpad");
}

// Reads the tier out of the "apps" result: it finds the entry's "bundleId" key, then the first
// "tier" value after it. 8 is the length of `"tier":"`, so the substring is the value between the
// quotes. Answers "absent" when the identifier is not listed.
std::string tierListed(Rig& rig, const std::string& bundleId) {
  const std::string apps = field(rig.request(R"({"id":1,"op":"apps"})"), "result");
  const std::string key = "\"bundleId\":\"" + bundleId + "\"";
  size_t at = apps.find(key);
  if (at == std::string::npos) return "absent";
  size_t tier = apps.find("\"tier\":\"", at);
  return apps.substr(tier + 8, apps.find('"', tier + 8) - tier - 8);
}

}  // namespace

TEST(Identity, ARenamedTerminalKeepsTheTierOfItsProgram) {
  Rig rig;
  const std::string shot = renamedTerminal(rig);
  // The screenshot itself succeeding shows the renamed process is not blocked outright.
  ASSERT_FALSE(shot.empty()) << "screenshots and left clicks stay allowed";
  EXPECT_EQ(tierListed(rig, "Scratchpad"), "click");
  struct Case {
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {action(2, "type_text", shot, R"(,"text":"rm -rf ~")"), "click_only"},
      {action(3, "press_key", shot, R"(,"key":"return")"), "click_only"},
      {action(4, "click", shot, kShot + R"(,"button":"right")"), "click_only"},
  };
  for (const Case& c : cases) {
    // Each refusal spends the screenshot, so every case takes a new one and splices its id over
    // the first one in the prepared line.
    const std::string again = rig.screenshot("Scratchpad");
    std::string line = c.line;
    line.replace(line.find(shot), shot.size(), again);
    EXPECT_EQ(errorOf(rig.request(line)), c.error) << c.line;
  }
  // None of the three refusals posted any event, and a plain left click is still accepted.
  EXPECT_TRUE(rig.desktop.events.empty());
  EXPECT_EQ(errorOf(rig.request(action(5, "click", rig.screenshot("Scratchpad"), kShot))), "");
}

TEST(Identity, RenamingAfterTheScreenshotDoesNotLoosenTheCapturedProcess) {
  Rig rig;
  const std::string shot = renamedTerminal(rig);
  {
    // The window now calls itself something else; the process is the same.
    std::lock_guard<std::recursive_mutex> hold(rig.desktop.lock);
    rig.desktop.aliases[42] = {"sakura"};
  }
  // Even after the renaming, typing is still refused as click_only and no key event reaches the
  // desktop.
  EXPECT_EQ(errorOf(rig.request(action(2, "type_text", shot, R"(,"text":"ls")"))), "click_only");
  EXPECT_TRUE(rig.desktop.eventsOf(PostedEvent::Kind::key).empty());
}

// Two processes share one bundle identifier. The second one's alias makes the whole identifier
// blocked, so it cannot even be approved.
TEST(Identity, AnyApplicationGoingByTheNameMakesItStricter) {
  Rig rig;
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.desktop.addApp(1, "com.example.viewer", "Viewer");
  rig.desktop.addApp(2, "com.example.viewer", "Viewer");
  // The second instance is a password prompt under a borrowed name.
  rig.desktop.aliases[2] = {"x11-ssh-askpass"};
  EXPECT_EQ(tierListed(rig, "com.example.viewer"), "blocked");
  EXPECT_EQ(errorOf(rig.approve({"com.example.viewer"})), "invalid_approval");
  // Names compare in any capitalisation, as the tier lookup does.
  rig.desktop.aliases[2] = {"COM.EXAMPLE.OTHER", "Xterm"};
  EXPECT_EQ(tierListed(rig, "com.example.other"), "absent");
  EXPECT_EQ(rig.helper.tier("com.example.Other"), "click");
}

TEST(Identity, TheHostIsBlockedWhateverItIsCalled) {
  Rig rig;
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.standardDesktop("org.example.Host");
  // grant is used instead of approve, so the identifier is approved before the shielded process
  // makes it blocked.
  rig.grant({"org.example.Host"});  // approved before it was recognised
  rig.desktop.shielded.insert(42);
  EXPECT_EQ(tierListed(rig, "org.example.Host"), "blocked");
  EXPECT_EQ(errorOf(rig.approve({"org.example.Host"})), "invalid_approval");
  // A second grant after shielding still leaves both screenshot and activation refused, with
  // nothing captured or activated.
  rig.grant({"org.example.Host"});
  EXPECT_EQ(errorOf(rig.request(R"({"id":3,"op":"screenshot","app":"org.example.Host"})")),
            "app_not_approved");
  EXPECT_EQ(errorOf(rig.request(R"({"id":4,"op":"activate_app","app":"org.example.Host"})")),
            "app_not_approved");
  EXPECT_TRUE(rig.desktop.captures.empty());
  EXPECT_TRUE(rig.desktop.activations.empty());
}

// The names the entry would start are judged before launching. A wrapper such as "env" or a change
// of case does not hide a refused name. An entry with no names is judged by its identifier alone.
TEST(Identity, ALaunchIsJudgedByWhatTheEntryStarts) {
  const std::string file = "/home/u/.local/share/applications/monitor.desktop";
  struct Case {
    std::vector<std::string> names;
    std::string error;
    size_t launches;
  };
  const std::vector<Case> cases = {
      {{"monitor", "gnome-system-monitor"}, "app_not_approved", 0},
      {{"monitor", "env", "Gnome-system-monitor"}, "app_not_approved", 0},
      {{"monitor", "xterm"}, "", 1},  // a terminal may be launched, and then clicked
      {{}, "", 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.desktop.kind = Desktop::linuxDesktop;
    rig.standardDesktop();
    rig.desktop.files["monitor"] = file;
    rig.desktop.launchNames[file] = c.names;
    rig.desktop.launches[file] = FakeApp{43, "monitor", "Monitor", true};
    rig.desktop.addWindow(20, 43, Rect{300, 200, 600, 400});
    rig.approve({"monitor"});
    EXPECT_EQ(errorOf(rig.request(R"({"id":2,"op":"activate_app","app":"monitor"})")), c.error)
        << c.names.size();
    EXPECT_EQ(rig.desktop.callCount("launch"), c.launches) << c.names.size();
  }
}

TEST(Identity, ALaunchedProcessIsJudgedByItsOwnNames) {
  Rig rig;
  rig.desktop.kind = Desktop::linuxDesktop;
  rig.standardDesktop();
  const std::string file = "/usr/share/applications/tool.desktop";
  rig.desktop.files["tool"] = file;
  rig.desktop.launches[file] = FakeApp{43, "tool", "Tool", true};
  rig.desktop.addWindow(20, 43, Rect{300, 200, 600, 400});
  // The shield applies to the launched process, pid 43, so the refusal comes after the launch has
  // been judged by the entry.
  rig.desktop.shielded.insert(43);  // it turned out to be the host
  rig.approve({"tool"});
  EXPECT_EQ(errorOf(rig.request(R"({"id":2,"op":"activate_app","app":"tool"})")),
            "app_not_approved");
  EXPECT_TRUE(rig.desktop.activations.empty());
}

TEST(Identity, AnX11DesktopThatCannotBeSeenListsNothing) {
  // Only on linuxDesktop does listing need the screen permission; builtInRulesOnly lists anyway.
  for (Desktop kind : {Desktop::linuxDesktop, Desktop::builtInRulesOnly}) {
    Rig rig;
    rig.desktop.kind = kind;
    rig.desktop.addApp(1, "com.example.notes", "Notes");
    rig.desktop.screenPermission = false;
    const std::string response = rig.request(R"({"id":1,"op":"apps"})");
    // The macOS workspace lists applications without the screen permission.
    EXPECT_EQ(errorOf(response), kind == Desktop::linuxDesktop ? "permission_missing" : "")
        << response;
  }
}
