// The backend where there is no desktop: it grants nothing, shows nothing,
// posts nothing, and says nothing on stderr.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x11/x11_platform.h"

namespace {

// Every query and action of the platform is called once and must give the empty or refusing
// answer: false, empty, Rect{}, unavailable, or a thrown PlatformError; requestScreenCapture and
// activate only have to return.
void expectNoDesktop(Platform& p) {
  EXPECT_FALSE(p.screenCaptureAllowed());
  EXPECT_FALSE(p.accessibilityTrusted());
  p.requestScreenCapture();
  EXPECT_FALSE(p.windowList());
  EXPECT_THROW(p.shareableContent(), PlatformError);
  EXPECT_THROW(p.captureImage({1, 1, "x", 10, 10}), PlatformError);
  EXPECT_EQ(p.displayBounds(1), Rect{});
  EXPECT_TRUE(p.runningApplications().empty());
  EXPECT_FALSE(p.applicationWithPid(1));
  EXPECT_TRUE(p.applicationsWithBundleId("x").empty());
  EXPECT_FALSE(p.frontmostPid());
  p.activate(1);
  EXPECT_FALSE(p.focusedElement().readable);
  EXPECT_EQ(p.postMouse({{MouseEventType::moved, {1, 1}, MouseButton::left, 0}}, 1),
            PointerPosting::unavailable);
  EXPECT_EQ(p.postScroll({1, 1}, {1, 0}, 1), PointerPosting::unavailable);
  EXPECT_FALSE(p.keyReceiver());
  // pressed starts at 1, so the check below shows postKeys sets it to 0 itself rather than leaving
  // it untouched.
  size_t pressed = 1;
  EXPECT_EQ(p.postKeys({{0, true, 0, {}}}, KeyReceiver{1, 1}, pressed), KeyPosting::unavailable);
  EXPECT_EQ(pressed, 0u);
}

TEST(NoDisplay, UnsetOrUnreachableDisplayAnswersAsAnEmptyDesktop) {
  // The value is copied into keep because a later setenv may overwrite the storage getenv
  // returned; it is put back after the loop.
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  // Three cases: DISPLAY unset (nullptr), a numbered display, and a malformed name.
  for (const char* display : {static_cast<const char*>(nullptr), ":4711", "nonsense"}) {
    if (display)
      setenv("DISPLAY", display, 1);
    else
      unsetenv("DISPLAY");
    // Stderr is captured across construction and both passes, so any warning printed while
    // connecting fails the case.
    testing::internal::CaptureStderr();
    std::unique_ptr<Platform> p = makeX11Platform();
    expectNoDesktop(*p);
    expectNoDesktop(*p);  // and stays so, without trying again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << (display ? display : "unset");
  }
  if (saved)
    setenv("DISPLAY", keep.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
