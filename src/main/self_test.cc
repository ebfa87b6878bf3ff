/*
 * Fixed checks for the self-test and the code that runs them. Small fixtures of captures and
 * window frames feed helpers that compare one policy, geometry, hit or chunking result with its
 * expected value. The battery is built once and runs in order; the first false check stops it and
 * aborts the process, and success writes one line to standard output.
 */
#include "main/self_test.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "actions/keyboard.h"
#include "main/desktop_helper.h"
#include "main/fd_output.h"
#include "policy/app_policy.h"
#include "policy/focus.h"
#include "policy/permission_prompt.h"
#include "screen/geometry.h"
#include "screen/hit.h"
#include "text/utf.h"

namespace {

Capture fixture(int32_t pid, Rect frame, int64_t width, int64_t height,
                std::vector<WindowFrame> windows = {}) {
  return Capture{"fixture", "fixture", pid, 0, frame, width, height, std::move(windows)};
}

// Window 10 and its moved copy differ only by 40 in the frame's x. Window 11 shares the 42 with
// them, while window 20 has 7, unlike the 42 that captureC and the stable checks use.
const WindowFrame window10{10, 42, {0, 0, 800, 600}};
const WindowFrame window10Moved{10, 42, {40, 0, 800, 600}};
const WindowFrame window11{11, 42, {100, 100, 300, 200}};
const WindowFrame window20{20, 7, {0, 0, 200, 200}};

// A frame left of the origin with a 1440 by 810 image, a frame at 100,200 shown one to one, and an
// empty frame with pid 42 holding window 10.
Capture captureA() { return fixture(0, {-1920, 0, 1920, 1080}, 1440, 810); }
Capture captureB() { return fixture(0, {100, 200, 1280, 800}, 1280, 800); }
Capture captureC() { return fixture(42, {0, 0, 0, 0}, 1, 1, {window10}); }

// Fifteen letters, one character outside the Basic Multilingual Plane
// (U+1F642, a surrogate pair in UTF-16), and one more letter.
const std::string kChunkText = std::string(15, 'a') + "\xF0\x9F\x99\x82" + "b";

using Keys = std::set<std::string>;
using None = std::optional<std::string>;

bool pointIs(const Capture& capture, double x, double y, std::optional<Point> expected) {
  return Geometry::point(capture, x, y) == expected;
}

bool hitIs(const std::vector<WindowFrame>& windows, Point at, None expected) {
  return Hit::refusal(windows, at, captureC()) == expected;
}

bool promptIs(const std::string& op, const Keys& keys, None pane, None expected) {
  return PermissionPrompt::refusal(op, keys, pane) == expected;
}

// Decoding each UTF-16 chunk and joining the results must give back the input bytes exactly,
// wherever the chunk boundaries fall around the surrogate pair.
bool chunksRejoin(const std::string& text) {
  std::string joined;
  for (const std::u16string& chunk : unicodeChunks(text)) joined += decodeUtf16(chunk);
  return joined == text;
}

}  // namespace

namespace SelfTest {

const std::vector<Check>& battery() {
  static const std::vector<Check> checks = {
      [] {
        // Expects the frame origin plus the image point scaled by 1920/1440: -1920 + 720 × 4/3 =
        // -960, and 405 × 4/3 = 540.
        return pointIs(captureA(), 720, 405, Point{-960, 540});
      },
      [] { return pointIs(captureA(), 1440, 0, std::nullopt); },
      [] {
        // One to one, so the expectation is the point plus the frame origin: 640 + 100 = 740 and
        // 400 + 200 = 600.
        return pointIs(captureB(), 640, 400, Point{740, 600});
      },
      [] {
        return Geometry::size({0, 0, 3840, 2160}) == std::pair<int64_t, int64_t>(1440, 810);
      },
      [] { return AppPolicy::tier("com.apple.systempreferences") == "blocked"; },
      [] { return AppPolicy::tier("com.apple.Terminal") == "click"; },
      [] { return AppPolicy::blockedKey("tab", {"command"}); },
      [] { return AppPolicy::blockedKey("space", {"option"}); },
      [] {
        return AppPolicy::blockedKey("space", {"control", "option"});
      },
      [] { return !AppPolicy::blockedKey("space", {}); },
      [] { return !AppPolicy::blockedKey("space", {"shift"}); },
      [] {
        return AppPolicy::blockedKey("8", {"command", "control", "option"});
      },
      [] {
        return AppPolicy::blockedKey(".", {"command", "control", "option"});
      },
      [] { return !AppPolicy::blockedKey("c", {"command"}); },
      [] {
        return !AppPolicy::blockedKey("z", {"command", "shift"});
      },
      [] { return !AppPolicy::clickAllowed("com.apple.Terminal", "right"); },
      [] { return AppPolicy::clickAllowed("com.apple.Terminal", "left"); },
      [] { return AppPolicy::clickAllowed("com.apple.Notes", "right"); },
      [] {
        // Of two unchanged windows, only the one whose second number matches the 42 passed in is
        // kept. A moved frame keeps none, and a changed order still keeps window 10.
        return Hit::stable({window10, window20}, {window10, window20}, 42) ==
               std::vector<WindowFrame>{window10};
      },
      [] { return Hit::stable({window10}, {window10Moved}, 42).empty(); },
      [] {
        return Hit::stable({window10}, {window11, window10}, 42) ==
               std::vector<WindowFrame>{window10};
      },
      [] {
        return hitIs({window10}, {400, 300}, std::nullopt);
      },
      [] {
        // Expects window_changed when the window has moved or another window at the point lies
        // over it, and nothing when the point falls outside the window in front.
        return hitIs({window10Moved}, {400, 300}, "window_changed");
      },
      [] {
        return hitIs({window11, window10}, {150, 150}, "window_changed");
      },
      [] {
        return hitIs({window11, window10}, {500, 500}, std::nullopt);
      },
      [] {
        // A foreign window in front, an empty list or an unreadable frame in front all give
        // covered_window.
        return hitIs({window20, window10}, {100, 100}, "covered_window");
      },
      [] {
        return hitIs({}, {100, 100}, "covered_window");
      },
      [] {
        return hitIs({WindowFrame::unreadable(), window10}, {1, 1}, "covered_window");
      },
      [] { return Focus::keyboardRefusal(42, 42, "AXSearchField", true) == std::nullopt; },
      [] {
        // A permission request passes only with exactly id, op and pane and a pane of screen or
        // accessibility. A status passes only without a pane, and a screenshot with a pane is
        // refused.
        return promptIs("requestPermission", {"id", "op", "pane"}, "screen", std::nullopt);
      },
      [] {
        return promptIs("requestPermission", {"id", "op", "pane"}, "accessibility", std::nullopt);
      },
      [] {
        return promptIs("requestPermission", {"id", "op", "pane"}, "camera", "invalid_request");
      },
      [] {
        return promptIs("requestPermission", {"id", "op"}, std::nullopt, "invalid_request");
      },
      [] {
        return promptIs("requestPermission", {"id", "op", "pane", "app"}, "screen",
                        "invalid_request");
      },
      [] {
        return promptIs("status", {"id", "op"}, std::nullopt, std::nullopt);
      },
      [] {
        return promptIs("status", {"id", "op", "pane"}, "screen", "invalid_request");
      },
      [] {
        return promptIs("screenshot", {"id", "op", "app", "pane"}, "accessibility",
                        "invalid_request");
      },
      [] { return chunksRejoin(kChunkText); },
  };
  return checks;
}

// Counting from 1 means a failure of the first check reads as 1; run only tests whether a value is
// present.
std::optional<size_t> firstFailure(const std::vector<Check>& checks) {
  for (size_t i = 0; i < checks.size(); ++i) {
    if (!checks[i]()) return i + 1;
  }
  return std::nullopt;
}

void run(const std::vector<Check>& checks) {
  // A failure says nothing: the exit status alone tells the caller.
  if (firstFailure(checks)) std::abort();
  // Nobody reading is no failure: there is no one left to tell.
  FdOutput(STDOUT_FILENO).write("desktop-helper self-test passed\n");
}

}  // namespace SelfTest

void DesktopHelper::selfTest() { SelfTest::run(SelfTest::battery()); }
