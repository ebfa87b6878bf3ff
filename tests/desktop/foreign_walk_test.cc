// The kept foreign-descendant walk against a fresh walk of the server, after
// random changes to the windows inside an application's top-level: another
// process's windows reparented into it and out, mapped, unmapped, moved,
// restacked; the application's own windows mapped, moved, reparented among
// themselves, made and destroyed; and a window manager's check coming and
// going where the walk reads it. On a bare server, so that the only clients
// changing windows are the test's own and the intruder it starts.

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "intruder_process.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_foreign_walk.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/x11_windows.h"
#include "x_mutator.h"

namespace {

class ForeignWalkTest : public BareServerTest {
 protected:
  void SetUp() override {
    BareServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The application: a top-level with two children, one of them nested.
    frame_ = m_.create(m_.root(), 100, 100, false);
    m_.resize(frame_, 400, 300, 0);
    a_ = m_.create(frame_, 10, 10, false);
    m_.resize(a_, 180, 200, 1);
    b_ = m_.create(frame_, 200, 10, false);
    m_.resize(b_, 180, 200, 0);
    a1_ = m_.create(a_, 20, 20, false);
    m_.resize(a1_, 100, 100, 2);
    for (xcb_window_t w : {frame_, a_, b_, a1_}) m_.map(w);
    m_.sync();
  }
  void TearDown() override {
    if (frame_) m_.destroy(frame_);
    m_.sync();
  }

  // The intruder's windows: another process's, small, on root.
  std::vector<xcb_window_t> foreignWindows() {
    std::vector<xcb_window_t> found;
    std::optional<std::vector<TopLevel>> tops = scanTopLevels(x_, false);
    if (!tops) return found;
    for (const TopLevel& t : *tops)
      if (t.bounds && t.bounds->w() == 20 && t.bounds->h() == 20 &&
          serverKnownPid(x_, t.frame) != getpid())
        found.push_back(t.frame);
    return found;
  }
  TopLevel top() {
    std::optional<std::vector<TopLevel>> tops = scanTopLevels(x_, false);
    if (tops)
      for (const TopLevel& t : *tops)
        if (t.frame == frame_) return t;
    ADD_FAILURE() << "the application's window is gone";
    return {};
  }

  // The kept answer, which must be a fresh walk's; then asked again with
  // nothing changed, it is answered without a walk.
  void keptMatchesFresh(const TopLevel& t, int32_t pid) {
    // As a capture asks: every event up to now taken in first.
    x_.sync();
    x_.drain();
    std::vector<xcb_window_t> own;
    std::optional<std::vector<Rect>> kept = walks_.walk(t, pid, own);
    WalkTrail trail;
    std::optional<std::vector<Rect>> fresh = foreignDescendants(x_, t, pid, &trail);
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(own, trail.own);
    x_.sync();
    x_.drain();
    const uint64_t walks = walks_.walks();
    std::vector<xcb_window_t> again;
    EXPECT_EQ(walks_.walk(t, pid, again), kept);
    EXPECT_EQ(walks_.walks(), walks) << "walked again with nothing changed";
  }

  ForeignWalks walks_{x_};
  xcb_window_t frame_ = 0, a_ = 0, b_ = 0, a1_ = 0;
};

TEST_F(ForeignWalkTest, KeptWalkEqualsAFreshOneAfterRandomChanges) {
  Intruder intruder({"--many", "6", "--override-redirect"});
  ASSERT_TRUE(intruder.ready());
  const std::vector<xcb_window_t> foreign = foreignWindows();
  ASSERT_EQ(foreign.size(), 6u);
  const int32_t pid = getpid();
  std::mt19937 random(19);
  auto pick = [&](const std::vector<xcb_window_t>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  auto coordinate = [&] { return std::uniform_int_distribution<int>(-30, 350)(random); };
  std::vector<xcb_window_t> made;  // the application's windows made on the way
  struct Action {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Action> actions = {
      {"a foreign window is reparented into the application",
       [&] {
         m_.reparent(pick(foreign), pick({frame_, a_, b_, a1_}), coordinate(), coordinate());
       }},
      {"a foreign window is taken out to root",
       [&] { m_.reparent(pick(foreign), m_.root(), coordinate(), coordinate()); }},
      {"a foreign window is mapped", [&] { m_.map(pick(foreign)); }},
      {"a foreign window is unmapped", [&] { m_.unmap(pick(foreign)); }},
      {"a foreign window moves", [&] { m_.move(pick(foreign), coordinate(), coordinate()); }},
      {"a foreign window is resized",
       [&] { m_.resize(pick(foreign), 5 + coordinate() / 4 + 30, 20, coordinate() & 3); }},
      {"a foreign window is restacked",
       [&] {
         m_.stack(pick(foreign), random() % 2 ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW);
       }},
      {"an own window is unmapped",
       [&] {
         m_.unmap(pick({a_, b_, a1_}));
       }},
      {"an own window is mapped",
       [&] {
         m_.map(pick({a_, b_, a1_}));
       }},
      {"an own window moves",
       [&] {
         m_.move(pick({a_, b_, a1_}), coordinate(), coordinate());
       }},
      // Never into its own subtree: a1 under a, b or the frame; b under a or the frame.
      {"an own window moves to another own parent",
       [&] {
         if (random() % 2)
           m_.reparent(a1_, pick({frame_, a_, b_}), coordinate() / 2, coordinate() / 2);
         else
           m_.reparent(b_, pick({frame_, a_}), coordinate() / 2, coordinate() / 2);
       }},
      {"an own window is made and mapped",
       [&] {
         made.push_back(m_.create(pick({frame_, a_, b_, a1_}), coordinate(), coordinate(), false));
         m_.map(made.back());
       }},
      {"an own window is destroyed",
       [&] {
         if (made.empty()) return;
         m_.destroy(made.back());
         made.pop_back();
       }},
      {"the application's window moves", [&] { m_.move(frame_, coordinate(), coordinate()); }},
  };
  // 400 rounds of one to four changes: every kind comes up about a hundred
  // times, in many orders.
  for (int round = 0; round < 400; ++round) {
    std::string done;
    const int burst = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < burst; ++i) {
      const Action& a = actions[random() % actions.size()];
      done += std::string(a.what) + "; ";
      a.act();
    }
    m_.sync();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + done);
    keptMatchesFresh(top(), pid);
    if (HasFailure()) break;
  }
  for (xcb_window_t w : foreign) m_.reparent(w, m_.root(), 0, 0);
  m_.sync();
}

// Another process maps and unmaps its window inside the application every
// 0.5 ms while walks are asked for, as a capture asks: with the server held,
// after every event up to then was taken in. 200 tries, sleeping 0-3 ms
// between them: a kept answer that missed a change in 5% of them would fail
// with certainty (0.95^200 < 1e-4).
TEST_F(ForeignWalkTest, KeptWalkEqualsAFreshOneWhileAForeignWindowFlickers) {
  Intruder intruder({"--at", "30,30,60,40", "--embed-in", std::to_string(a_), "--flicker"});
  ASSERT_TRUE(intruder.ready());
  const int32_t pid = getpid();
  const TopLevel t = top();
  std::mt19937 random(7);
  int shown = 0, hidden = 0;
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    {
      ServerGrab hold(x_);
      x_.sync();
      x_.drain();
      std::vector<xcb_window_t> own;
      const std::optional<std::vector<Rect>> kept = walks_.walk(t, pid, own);
      const std::optional<std::vector<Rect>> fresh = foreignDescendants(x_, t, pid);
      ASSERT_EQ(kept, fresh) << "try " << i;
      ASSERT_TRUE(fresh);
      (fresh->empty() ? hidden : shown)++;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  }
  // Both states were met, or the race did not happen.
  EXPECT_GT(shown, 5);
  EXPECT_GT(hidden, 5);
}

TEST_F(ForeignWalkTest, AWindowManagersCheckComingAndGoingIsSeen) {
  // Walked for the intruder's process with the frame carrying a client
  // below it: the frame's children are foreign unless the frame's maker is
  // the running window manager, whose decorations they then are.
  Intruder intruder({"--many", "1", "--override-redirect"});
  ASSERT_TRUE(intruder.ready());
  const std::vector<xcb_window_t> foreign = foreignWindows();
  ASSERT_EQ(foreign.size(), 1u);
  const std::optional<int32_t> pid = serverKnownPid(x_, foreign[0]);
  ASSERT_TRUE(pid);
  m_.reparent(foreign[0], a1_, 5, 5);
  m_.sync();
  const xcb_window_t check = m_.newId();
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Step> steps = {
      {"nothing yet", [] {}},
      {"a window manager announces itself",
       [&] {
         m_.create(check, m_.root(), -100, -100, true);
         m_.setWords(check, m_.wmCheck(), XCB_ATOM_WINDOW, {check});
         m_.setWords(m_.root(), m_.wmCheck(), XCB_ATOM_WINDOW, {check});
       }},
      {"and dies, leaving root's property behind", [&] { m_.remove(check, m_.wmCheck()); }},
      {"and comes back", [&] { m_.setWords(check, m_.wmCheck(), XCB_ATOM_WINDOW, {check}); }},
      {"its check window goes", [&] { m_.destroy(check); }},
      {"its id is taken by a live check again",
       [&] {
         m_.create(check, m_.root(), -100, -100, true);
         m_.setWords(check, m_.wmCheck(), XCB_ATOM_WINDOW, {check});
       }},
      {"root's property goes", [&] { m_.remove(m_.root(), m_.wmCheck()); }},
  };
  // The same top-level throughout (a fresh list would call it managed or
  // not as the window manager comes and goes): only the walk's own reading
  // of the check may tell the steps apart.
  TopLevel t = top();
  t.client = a_;
  std::vector<std::optional<std::vector<Rect>>> answers;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    m_.sync();
    keptMatchesFresh(t, *pid);
    answers.push_back(foreignDescendants(x_, t, *pid));
  }
  // The fixture shows the difference: a and b are foreign without a window
  // manager, decorations with one.
  EXPECT_NE(answers[0], answers[1]);
  EXPECT_EQ(answers[0], answers[2]);
  EXPECT_EQ(answers[1], answers[3]);
  m_.destroy(check);
  m_.sync();
}

}  // namespace
