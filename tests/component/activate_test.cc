/*
 * Drives activate_app through request lines on a Rig. An approved application that is running is
 * brought forward and answered with a fresh capture of its pid; one that is only installed is
 * launched first. Each refusal leaves no activation and no recorded capture. installEditor and
 * activate are shared setup, and every test or case builds its own Rig, so no desktop state
 * carries over. The cancel test steps the executor by hand while the fake launch is held at a
 * gate.
 */
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

const std::string kEditor = "com.example.editor";

// Notes is running and frontmost; the editor is installed but not running,
// and its window shows once it has launched.
void installEditor(Rig& rig, FakeApp launched) {
  rig.standardDesktop();
  rig.desktop.files[kEditor] = "/usr/share/applications/editor.desktop";
  // Keyed by the same path that files maps the editor to, so that path is where the `launched`
  // application comes from.
  rig.desktop.launches["/usr/share/applications/editor.desktop"] = std::move(launched);
  // Window 20 belongs to pid 43, the pid of the FakeApp that every caller passes in.
  rig.desktop.addWindow(20, 43, Rect{300, 200, 600, 400});
  // Both identifiers are approved so that the editor passes approval and the rig can still capture
  // notes, as the refusal table does before each request.
  rig.approve({"com.example.notes", kEditor});
}

// Built by hand because activate_app names an app and not a screenshot, so action() does not fit;
// `id` defaults to 1.
std::string activate(Rig& rig, const std::string& app, int id = 1) {
  return rig.request("{\"id\":" + std::to_string(id) + R"(,"op":"activate_app","app":")" + app +
                     "\"}");
}

}  // namespace

TEST(ActivateApp, BringsARunningApplicationForwardAndAnswersWithItsScreenshot) {
  Rig rig;
  rig.standardDesktop();
  rig.desktop.addApp(43, kEditor, "Editor");
  rig.desktop.addWindow(20, 43, Rect{300, 200, 600, 400});
  rig.approve({kEditor});
  const std::string response = activate(rig, kEditor);
  EXPECT_EQ(resultString(response, "app"), kEditor) << response;
  EXPECT_FALSE(resultString(response, "screenshotId").empty());
  // One pid in activations means the app was brought forward once, and a zero launch count shows a
  // running app is never relaunched.
  EXPECT_EQ(rig.desktop.activations, std::vector<int32_t>{43});
  EXPECT_EQ(rig.desktop.callCount("launch"), 0u);
  // The capture recorded for the answer is of the activated pid 43, not of notes.
  ASSERT_TRUE(rig.helper.latestCapture().has_value());
  EXPECT_EQ(rig.helper.latestCapture()->pid, 43);
}

TEST(ActivateApp, LaunchesAnInstalledApplicationThatIsNotRunning) {
  Rig rig;
  // The trailing true marks the launched app as regular; the refusal table varies this flag and
  // the identifier.
  installEditor(rig, FakeApp{43, kEditor, "Editor", true});
  const std::string response = activate(rig, kEditor);
  EXPECT_EQ(resultString(response, "app"), kEditor) << response;
  EXPECT_EQ(rig.desktop.callCount("launch"), 1u);
  EXPECT_EQ(rig.desktop.activations, std::vector<int32_t>{43});
}

TEST(ActivateApp, AClickTierApplicationMayBeActivated) {
  Rig rig;
  rig.standardDesktop("com.apple.Terminal");
  rig.approve({"com.apple.Terminal"});
  // The click tier limits actions, not activation: the identifier comes back unchanged.
  EXPECT_EQ(resultString(activate(rig, "com.apple.Terminal"), "app"), "com.apple.Terminal");
}

TEST(ActivateApp, RefusesWhatCannotBeActivated) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"launched under another identifier",
       [](Rig& rig) {
         installEditor(rig, FakeApp{43, "com.example.other", "Other", true});
       },
       "app_mismatch"},
      {"launched without an identifier",
       [](Rig& rig) {
         installEditor(rig, FakeApp{43, std::nullopt, "Editor", true});
       },
       "app_mismatch"},
      {"launched but not regular",
       [](Rig& rig) {
         installEditor(rig, FakeApp{43, kEditor, "Editor", false});
       },
       "app_not_regular"},
      {"running but not regular",
       [](Rig& rig) {
         rig.standardDesktop();
         rig.desktop.addApp(43, kEditor, "Editor", /*regular=*/false);
         rig.approve({kEditor});
       },
       "app_not_regular"},
      {"neither running nor installed",
       [](Rig& rig) {
         rig.standardDesktop();
         rig.approve({kEditor});
       },
       "app_unavailable"},
      {"a launch that fails",
       [](Rig& rig) {
         installEditor(rig, FakeApp{43, kEditor, "Editor", true});
         rig.desktop.launchError = "exec failed";
       },
       "desktop_action_failed"},
  };
  // The screenshot can itself be refused where notes is not approved; either way no capture may
  // remain after the activation is refused.
  for (const auto& c : cases) {
    Rig rig;
    c.arrange(rig);
    rig.screenshot();
    // The whole line is compared, so a refusal carries only error and id, in that key order.
    EXPECT_EQ(activate(rig, kEditor, 2), R"({"error":")" + c.error + R"(","id":2})") << c.name;
    EXPECT_TRUE(rig.desktop.activations.empty()) << c.name;
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << c.name;
  }
}

TEST(ActivateApp, RefusesAnUnapprovedApplicationBeforeLookingItUp) {
  Rig rig;
  installEditor(rig, FakeApp{43, kEditor, "Editor", true});
  // Approving only notes replaces the set installEditor granted. The zero lookup and launch counts
  // show approval is judged before the desktop is asked anything about the identifier.
  rig.approve({"com.example.notes"});
  EXPECT_EQ(errorOf(activate(rig, kEditor)), "app_not_approved");
  EXPECT_EQ(rig.desktop.callCount("applicationsWithBundleId"), 0u);
  EXPECT_EQ(rig.desktop.callCount("launch"), 0u);
}

TEST(ActivateApp, WithoutAnAppIsAnInvalidRequest) {
  Rig rig;
  rig.standardDesktop();
  EXPECT_EQ(rig.request(R"({"id":3,"op":"activate_app"})"),
            R"({"error":"invalid_request","id":3})");
}

TEST(ActivateApp, ACancelDuringTheLaunchStopsTheActivation) {
  Rig rig;
  installEditor(rig, FakeApp{43, kEditor, "Editor", true});
  // With the gate closed, the fake launch blocks when called, which holds the request in the
  // middle of its launch.
  rig.desktop.launchGate.close();
  rig.post(R"({"id":4,"op":"activate_app","app":"com.example.editor"})");
  // Earlier answers from setup may already be in responses(); the two lines this test expects come
  // after this count.
  const size_t before = rig.responses().size();
  // Steps the executor until the launch is called, giving up after 2000 steps of at most 5 ms
  // each.
  for (int i = 0; i < 2000 && rig.desktop.callCount("launch") == 0; ++i) {
    rig.io.run_one_for(std::chrono::milliseconds(5));
  }
  // The cancel must be sent only once the launch is actually waiting at the gate.
  ASSERT_TRUE(rig.desktop.launchGate.waitForArrival());
  rig.post(R"({"id":5,"op":"cancel"})");
  // The cancel is answered while the launch is still blocked.
  rig.waitFor(before + 1);
  rig.desktop.launchGate.open();
  const auto lines = rig.waitFor(before + 2);
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], R"({"id":5,"result":{"cancelled":true}})");
  // After the gate opens, the activation ends as cancelled and the launched app is never
  // activated.
  EXPECT_EQ(lines[before + 1], R"({"error":"cancelled","id":4})");
  EXPECT_TRUE(rig.desktop.activations.empty());
}
