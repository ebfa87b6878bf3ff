/*
 * Exercises the apps listing and setApproved through request lines. The listing shows regular
 * applications in workspace order with a tier each. It uses the identifier as the name when none
 * is given, and it leaves out non-regular apps and apps without an identifier. setApproved accepts
 * up to thirty identifiers and refuses a whole list when any entry is refused. Replacing the set,
 * even with the same contents, drops the latest screenshot.
 */
#include <gtest/gtest.h>

#include "component/actions.h"

TEST(Apps, ListsRegularApplicationsInWorkspaceOrderWithTheirTiers) {
  Rig rig;
  rig.desktop.addApp(1, "com.example.notes", "Notes");
  rig.desktop.addApp(2, "com.apple.Terminal", "Terminal");
  rig.desktop.addApp(3, "com.example.agent", "Agent", /*regular=*/false);
  // With no name given, the listing falls back to the identifier.
  rig.desktop.addApp(4, "com.apple.systempreferences");  // no name
  // A regular app without an identifier is left out of the listing, just as the non-regular pid 3
  // is.
  rig.desktop.apps.push_back(FakeApp{5, std::nullopt, "Nameless", true});
  EXPECT_EQ(field(rig.request(R"({"id":1,"op":"apps"})"), "result"),
            R"({"apps":[{"bundleId":"com.example.notes","name":"Notes","tier":"full"},)"
            R"({"bundleId":"com.apple.Terminal","name":"Terminal","tier":"click"},)"
            R"({"bundleId":"com.apple.systempreferences","name":"com.apple.systempreferences",)"
            R"("tier":"blocked"}]})");
}

TEST(Apps, AnEmptyWorkspaceListsNothing) {
  Rig rig;
  EXPECT_EQ(rig.request(R"({"id":2,"op":"apps"})"), R"({"id":2,"result":{"apps":[]}})");
}

TEST(SetApproved, AcceptsListsUpToThirtyAndRefusesTheRestWhole) {
  // list(n, extra) gives a JSON array of n distinct identifiers followed by `extra` as raw text;
  // list(2, x) gives ["com.example.app0","com.example.app1",x].
  auto list = [](int n, const std::string& extra = "") {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
      out += (i ? ",\"" : "\"") + ("com.example.app" + std::to_string(i)) + "\"";
    if (!extra.empty()) out += (n ? "," : "") + extra;
    return out + "]";
  };
  struct Case {
    std::string approved;
    std::string answer;
  };
  // Duplicates pass as long as the list stays within thirty entries. Thirty-one entries, or one
  // refused identifier among good ones, refuse the whole list.
  const std::vector<Case> cases = {
      {list(0), R"({"id":3,"result":{"approved":true}})"},
      {list(30), R"({"id":3,"result":{"approved":true}})"},
      {R"(["com.example.a","com.example.a"])", R"({"id":3,"result":{"approved":true}})"},
      {list(31), R"({"error":"invalid_approval","id":3})"},
      {list(2, "\"LOCAL.VESK.DESKTOP\""), R"({"error":"invalid_approval","id":3})"},
      {list(0, "\"com.t3.chat\""), R"({"error":"invalid_approval","id":3})"},
  };
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.request(R"({"id":3,"op":"setApproved","approved":)" + c.approved + "}"), c.answer)
        << c.approved;
  }
  Rig rig;
  // A missing approved field is answered as invalid_approval, not invalid_request.
  EXPECT_EQ(rig.request(R"({"id":4,"op":"setApproved"})"),
            R"({"error":"invalid_approval","id":4})");
}

TEST(SetApproved, ARefusedListLeavesTheApprovalInForce) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(
      errorOf(rig.request(
          R"({"id":5,"op":"setApproved","approved":["com.example.notes","com.apple.Passwords"]})")),
      "invalid_approval");
  // Notes can still be captured, so the refused list did not replace the set that readyDesktop
  // approved.
  EXPECT_FALSE(rig.screenshot().empty());  // still approved
}

TEST(SetApproved, ReplacesTheSetExactlyAsSentAndForgetsTheLatestScreenshot) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  ASSERT_FALSE(shot.empty());
  // Same set again: approval stands, but the screenshot no longer does.
  EXPECT_EQ(rig.approve({"com.example.notes"}), R"({"id":900,"result":{"approved":true}})");
  EXPECT_FALSE(rig.helper.latestCapture().has_value());
  // Clearing the capture makes the earlier screenshot id stale for any action.
  EXPECT_EQ(errorOf(rig.request(action(6, "click", shot, R"(,"x":300,"y":300)"))),
            "stale_screenshot");
  // Letter case is kept: another spelling is another application.
  rig.approve({"com.example.Notes"});
  // Identifiers are compared exactly, so after approving the capitalised spelling the lower-case
  // one is refused.
  EXPECT_EQ(errorOf(rig.request(R"({"id":7,"op":"screenshot","app":"com.example.notes"})")),
            "app_not_approved");
}

TEST(Screenshot, WithoutAnAppIsAnInvalidRequestWithItsId) {
  Rig rig;
  // Unlike setApproved, a missing field here is invalid_request, and the id is still echoed back.
  EXPECT_EQ(rig.request(R"({"id":8,"op":"screenshot"})"), R"({"error":"invalid_request","id":8})");
}
