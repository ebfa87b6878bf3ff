/*
 * Tests window bookkeeping for hits: frame equality, which of the target process's windows stayed
 * put between two inventories, and whether a point on the capture is refused. Inventories list
 * windows front to back, since w20 ahead of w10 covers the point while w20 behind it does not.
 */
#include "screen/hit.h"

#include <gtest/gtest.h>

namespace {

const WindowFrame w10{10, 42, {0, 0, 800, 600}};
const WindowFrame w10moved{10, 42, {40, 0, 800, 600}};
const WindowFrame w11{11, 42, {100, 100, 300, 200}};
const WindowFrame w20{20, 7, {0, 0, 200, 200}};

TEST(WindowFrameEquality, AllThreeFields) {
  EXPECT_EQ(w10, (WindowFrame{10, 42, {0, 0, 800, 600}}));
  EXPECT_NE(w10, w10moved);
  EXPECT_NE(w10, (WindowFrame{11, 42, {0, 0, 800, 600}}));
  EXPECT_NE(w10, (WindowFrame{10, 43, {0, 0, 800, 600}}));
  EXPECT_EQ(WindowFrame::unreadable(), WindowFrame::unreadable());
  // The same rectangle written with a negative size is the same rectangle.
  EXPECT_EQ(w10, (WindowFrame{10, 42, {800, 600, -800, -600}}));
}

// A frame is stable only if process 42 has the same frame in both lists. The process 7 window, a
// moved window and unreadable frames drop out. The result follows the order of after and keeps
// duplicates.
TEST(HitStable, Table) {
  struct Case {
    std::vector<WindowFrame> before, after, stable;
  };
  const std::vector<Case> cases = {
      {{w10, w20}, {w10, w20}, {w10}},
      {{w10}, {w10moved}, {}},
      {{w10}, {w11, w10}, {w10}},
      {{}, {w10}, {}},
      {{w10}, {}, {}},
      {{w10, w11}, {w11, w10}, {w11, w10}},  // the order of `after`
      {{w10}, {w10, w10}, {w10, w10}},       // no de-duplication
      {{WindowFrame::unreadable()}, {WindowFrame::unreadable()}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Hit::stable(cases[i].before, cases[i].after, 42), cases[i].stable) << i;
}

TEST(HitRefusal, Table) {
  Capture capture;
  capture.pid = 42;
  capture.windows = {w10};
  struct Case {
    std::vector<WindowFrame> inventory;
    Point at;
    std::optional<std::string> refusal;
  };
  // The first window containing the point decides. Another process's window gives covered_window.
  // A process 42 window absent from capture.windows gives window_changed. No window there, or an
  // unreadable frame first, also gives covered_window.
  const std::vector<Case> cases = {
      {{w10}, {400, 300}, std::nullopt},
      {{w10moved}, {400, 300}, "window_changed"},
      {{w11, w10}, {150, 150}, "window_changed"},
      {{w11, w10}, {500, 500}, std::nullopt},
      {{w20, w10}, {100, 100}, "covered_window"},
      {{w10, w20}, {100, 100}, std::nullopt},  // behind the target does not matter
      {{}, {100, 100}, "covered_window"},
      {{WindowFrame::unreadable(), w10}, {1, 1}, "covered_window"},
      {{w10}, {900, 300}, "covered_window"},  // no window there
      // Minimum edges inside, maximum edges outside.
      {{w10}, {0, 0}, std::nullopt},
      {{w10}, {800, 300}, "covered_window"},
      {{w10}, {400, 600}, "covered_window"},
      {{w10}, {799.999, 599.999}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Hit::refusal(cases[i].inventory, cases[i].at, capture), cases[i].refusal) << i;
}

}  // namespace
