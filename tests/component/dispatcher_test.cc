// The operation table and the two permission operations, through request
// lines as the host sends them.

#include <gtest/gtest.h>

#include "support/rig.h"

namespace {

// Each case sets both permissions, and the expected lines show the serialiser's key order:
// alphabetical, so "accessibility" comes before "screen", "id" before "result", and in error
// answers "error" before "id".
TEST(Status, ReportsBothPermissionsAsTheyAreNow) {
  struct Case {
    bool screen, accessibility;
    const char* response;
  } cases[] = {
      {true, true, R"({"id":1,"result":{"accessibility":true,"screen":true}})"},
      {false, false, R"({"id":1,"result":{"accessibility":false,"screen":false}})"},
      {true, false, R"({"id":1,"result":{"accessibility":false,"screen":true}})"},
      {false, true, R"({"id":1,"result":{"accessibility":true,"screen":false}})"},
  };
  for (const auto& c : cases) {
    // A fresh Rig per case, so prompt counts and permission flags from an earlier case cannot
    // carry over.
    Rig rig;
    rig.desktop.screenPermission = c.screen;
    rig.desktop.accessibilityPermission = c.accessibility;
    EXPECT_EQ(rig.request(R"({"id":1,"op":"status"})"), c.response);
    // A pure query: nothing is prompted for.
    EXPECT_EQ(rig.desktop.callCount("requestScreenCapture"), 0u);
    EXPECT_EQ(rig.desktop.callCount("requestAccessibility"), 0u);
  }
}

TEST(RequestPermission, PromptsForThePaneAndReadsTheAnswerAfterwards) {
  struct Case {
    const char* pane;
    const char* prompt;
    const char* response;
  } cases[] = {
      {"screen", "requestScreenCapture",
       R"({"id":4,"result":{"accessibility":false,"screen":true}})"},
      {"accessibility", "requestAccessibility",
       R"({"id":4,"result":{"accessibility":true,"screen":false}})"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.desktop.screenPermission = false;
    rig.desktop.accessibilityPermission = false;
    // The user grants the permission while the prompt is up.
    const std::string pane = c.pane;
    // c.pane is copied into a std::string first, so the == inside the lambda compares text rather
    // than two char pointers, and the copy outlives the loop iteration the lambda was made in.
    rig.desktop.duringPrompt = [pane](FakeDesktop& d) {
      (pane == "screen" ? d.screenPermission : d.accessibilityPermission) = true;
    };
    EXPECT_EQ(rig.request(R"({"id":4,"op":"requestPermission","pane":")" + pane + "\"}"),
              c.response);
    // The exact call list fixes the order: the prompt runs first and both permissions are read
    // only after it returns. That is why a grant made during the prompt shows up in the answer,
    // e.g. pane "screen" yields screen true, accessibility false.
    EXPECT_EQ(rig.desktop.calls,
              (std::vector<std::string>{c.prompt, "screenCaptureAllowed", "accessibilityTrusted"}));
  }
}

// Wrong capitalisation, an unknown pane, null, a missing pane and any extra key, even one whose
// value is null, are all refused with the request's id kept.
TEST(RequestPermission, RefusesAnyOtherShapeWithoutPrompting) {
  const char* lines[] = {
      R"({"id":6,"op":"requestPermission","pane":"Screen"})",
      R"({"id":6,"op":"requestPermission","pane":"camera"})",
      R"({"id":6,"op":"requestPermission","pane":null})",
      R"({"id":6,"op":"requestPermission"})",
      R"({"id":6,"op":"requestPermission","pane":"screen","app":"a.b"})",
      R"({"id":6,"op":"requestPermission","pane":"screen","extra":null})",
  };
  for (const char* line : lines) {
    Rig rig;
    EXPECT_EQ(rig.request(line), R"({"error":"invalid_request","id":6})") << line;
    // No port call at all, not even a permission read, so the shape is checked before anything
    // touches the desktop.
    EXPECT_TRUE(rig.desktop.calls.empty()) << line;
  }
}

TEST(RequestPermission, CancelledBeforeThePromptNeverShowsIt) {
  Rig rig;
  rig.cancellation.cancel();
  EXPECT_EQ(rig.request(R"({"id":8,"op":"requestPermission","pane":"screen"})"),
            R"({"error":"cancelled","id":8})");
  EXPECT_EQ(rig.desktop.callCount("requestScreenCapture"), 0u);
}

TEST(RequestPermission, CancelledWhileThePromptIsUpAnswersCancelled) {
  Rig rig;
  // The rig is captured by reference so the cancel fires from inside the prompt call itself.
  rig.desktop.duringPrompt = [&rig](FakeDesktop&) { rig.cancellation.cancel(); };
  EXPECT_EQ(rig.request(R"({"id":9,"op":"requestPermission","pane":"accessibility"})"),
            R"({"error":"cancelled","id":9})");
  EXPECT_EQ(rig.desktop.callCount("requestAccessibility"), 1u);
  // The prompt was shown once, but the permissions were never read afterwards: the cancel is
  // noticed between the two steps.
  EXPECT_EQ(rig.desktop.callCount("accessibilityTrusted"), 0u);
}

TEST(RequestPermission, AFailingSystemCallIsADesktopFailure) {
  Rig rig;
  // A PlatformError thrown out of the prompt becomes desktop_action_failed rather than escaping
  // the request.
  rig.desktop.duringPrompt = [](FakeDesktop&) { throw PlatformError("no session bus"); };
  EXPECT_EQ(rig.request(R"({"id":10,"op":"requestPermission","pane":"accessibility"})"),
            R"({"error":"desktop_action_failed","id":10})");
  // The helper is not left busy.
  EXPECT_EQ(rig.request(R"({"id":11,"op":"status"})"),
            R"({"id":11,"result":{"accessibility":true,"screen":true}})");
}

// Case variants, surrounding spaces, other spellings of real operation names, the empty name and a
// name with an escaped character after "cancel" must all miss the table.
TEST(Dispatcher, NamesMatchExactlyOrNotAtAll) {
  const char* ops[] = {"Status",    "STATUS",   "status ",        " status",
                       "type-text", "typeText", "activateApp",    "request_permission",
                       "",          "Cancel",   R"(cancel\u0000)"};
  for (const std::string op : ops) {
    Rig rig;
    EXPECT_EQ(rig.request(R"({"id":12,"op":")" + op + "\"}"),
              R"({"error":"unknown_operation","id":12})")
        << op;
    EXPECT_TRUE(rig.desktop.calls.empty()) << op;
  }
}

}  // namespace
