// The kept window list against a fresh scan of the server, after each kind
// of change another client can make, alone, in bursts and while the list is
// being read; and the kept answer is really answered again while nothing
// changes. On a bare server (no window manager), so that the only client
// changing windows is the test's own.

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_cache.h"
#include "platform/x11/x11_windows.h"
#include "x_mutator.h"

namespace {

// Checks a WindowCache, built on the fixture's own X11Connection, against a fresh scan through the
// same connection after changes that the fixture's Mutator makes as a second client. fresh() runs
// scanTopLevels and readClients directly. keptMatchesFresh() asks the cache first and then scans,
// so any change the cache missed shows as a mismatch in tops or clients. Each change is followed
// by m_.sync(), so the server has carried it out before either answer is taken. The scans()
// counter tells whether an answer came from a new scan or was kept.
class WindowCacheTest : public BareServerTest {
 protected:
  // What a scan at this moment finds.
  WindowCache::Windows fresh() {
    // A failed scan gives an empty Windows rather than an error, so a failure here shows as a
    // mismatch against the cache's answer.
    std::optional<std::vector<TopLevel>> tops = scanTopLevels(x_, false);
    if (!tops) return {};
    std::vector<ClientInfo> clients = readClients(x_, *tops);
    return {std::move(*tops), std::move(clients)};
  }
  // The cache's answer, which must be the fresh one.
  WindowCache::Windows keptMatchesFresh() {
    // Taken before the scan below, and every change a test makes is synced beforehand, so the
    // cache's answer can only have seen changes the scan also sees.
    std::shared_ptr<const WindowCache::Windows> kept = cache_.windows();
    // A null answer is recorded as a failure and an empty Windows returned, so the caller's
    // further comparisons still run.
    if (!kept) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    WindowCache::Windows now = fresh();
    EXPECT_EQ(kept->tops, now.tops);
    EXPECT_EQ(kept->clients, now.clients);
    // Returned by value so a test can hold it as the state before its next change.
    return *kept;
  }

  // Declared after the base fixture's x_ and m_, so it is built on a connection that already
  // exists.
  WindowCache cache_{x_};
};

// Compares only tops and clients, the two parts keptMatchesFresh checks; used to tell whether a
// step changed anything a scan sees.
bool operator==(const WindowCache::Windows& a, const WindowCache::Windows& b) {
  return a.tops == b.tops && a.clients == b.clients;
}

TEST_F(WindowCacheTest, EveryKindOfChangeIsSeenAtTheNextQuestion) {
  // Ids are taken from the mutator's connection up front, so each step can create a window under a
  // known id and menu's id can be used again after it is destroyed.
  const xcb_window_t menu = m_.newId(), frame = m_.newId(), client = m_.newId();
  const xcb_window_t wrapper = m_.newId(), deep = m_.newId(), check = m_.newId();
  const xcb_window_t plain = m_.newId();
  struct Step {
    const char* what;
    std::function<void()> act;
    bool visible;  // whether a scan sees any difference
  };
  const std::vector<Step> steps = {
      {"an unmapped menu appears", [&] { m_.create(menu, m_.root(), 10, 10, true); }, true},
      {"it is mapped", [&] { m_.map(menu); }, true},
      {"it moves", [&] { m_.move(menu, 300, 200); }, true},
      {"it is resized and given a border", [&] { m_.resize(menu, 80, 60, 3); }, true},
      {"a frame appears, mapped",
       [&] {
         m_.create(frame, m_.root(), 200, 150, false);
         m_.map(frame);
       },
       true},
      {"the menu goes above it", [&] { m_.stack(menu, XCB_STACK_MODE_ABOVE); }, true},
      {"the menu goes below it", [&] { m_.stack(menu, XCB_STACK_MODE_BELOW); }, true},
      {"a child without WM_STATE appears in the frame",
       [&] {
         // A child of the frame with no WM_STATE is no client, so the scan sees nothing new and
         // the step is marked not visible.
         m_.create(client, frame, 0, 0, false);
         m_.map(client);
       },
       false},
      {"the child becomes the client",
       [&] {
         // WM_STATE with state 1 (ICCCM NormalState) and no icon window is what marks the window
         // as a client; the property's type is the WM_STATE atom itself.
         m_.setWords(client, m_.wmState(), m_.wmState(), {1, 0});
       },
       true},
      {"the client names its class",
       [&] { m_.setText(client, XCB_ATOM_WM_CLASS, std::string("one\0One\0", 8)); }, true},
      {"and its application", [&] { m_.setText(client, m_.gtkId(), "org.example.One"); }, true},
      {"it becomes a dialog", [&] { m_.setWords(client, m_.type(), XCB_ATOM_ATOM, {m_.dialog()}); },
       true},
      {"it is hidden", [&] { m_.setWords(client, m_.state(), XCB_ATOM_ATOM, {m_.hidden()}); },
       true},
      {"it is iconified",
       [&] {
         // State 3 is ICCCM IconicState; the property is replaced, not deleted, so the window
         // stays a client in another state.
         m_.setWords(client, m_.wmState(), m_.wmState(), {3, 0});
       },
       true},
      {"it is no client any more", [&] { m_.remove(client, m_.wmState()); }, true},
      {"the client leaves the frame", [&] { m_.destroy(client); }, false},
      {"a wrapper appears in the frame", [&] { m_.create(wrapper, frame, 0, 0, false); }, false},
      {"a window appears in the wrapper", [&] { m_.create(deep, wrapper, 0, 0, false); }, false},
      {"the window two levels down becomes the client",
       [&] {
         // The client now lies two levels below the frame, under wrapper, so the scan must look
         // deeper than the frame's direct children to find it.
         m_.setWords(deep, m_.wmState(), m_.wmState(), {1, 0});
       },
       true},
      {"and names its class",
       [&] { m_.setText(deep, XCB_ATOM_WM_CLASS, std::string("two\0Two\0", 8)); }, true},
      {"the menu is embedded in the frame", [&] { m_.reparent(menu, frame, 5, 5); }, true},
      {"and taken out again", [&] { m_.reparent(menu, m_.root(), 40, 40); }, true},
      {"a plain window is mapped",
       [&] {
         m_.create(plain, m_.root(), 700, 300, false);
         m_.map(plain);
       },
       true},
      {"a window manager announces itself",
       [&] {
         // Override-redirect and off screen at (-100, -100); the check property is set on the
         // window itself and on root, both naming the window.
         m_.create(check, m_.root(), -100, -100, true);
         m_.setWords(check, m_.wmCheck(), XCB_ATOM_WINDOW, {check});
         m_.setWords(m_.root(), m_.wmCheck(), XCB_ATOM_WINDOW, {check});
       },
       true},
      {"and dies, leaving root's property behind", [&] { m_.remove(check, m_.wmCheck()); }, true},
      {"its check window goes too", [&] { m_.destroy(check); }, true},
      {"the menu is unmapped", [&] { m_.unmap(menu); }, true},
      {"and destroyed", [&] { m_.destroy(menu); }, true},
      {"its id is given to a new mapped window",
       [&] {
         // The destroyed window's id again: the cache must not take the new window for the one it
         // knew under that id.
         m_.create(menu, m_.root(), 500, 50, true);
         m_.map(menu);
       },
       true},
      {"which names a class",
       [&] { m_.setText(menu, XCB_ATOM_WM_CLASS, std::string("new\0New\0", 8)); }, true},
      {"the window is replaced under the same id before anyone asks",
       [&] {
         // Destroyed, recreated elsewhere and mapped with no question in between, so the cache
         // never sees the id missing and must still read the new window's position.
         m_.destroy(menu);
         m_.create(menu, m_.root(), 600, 60, true);
         m_.map(menu);
       },
       true},
      {"and the replacement names a class",
       [&] { m_.setText(menu, XCB_ATOM_WM_CLASS, std::string("newer\0Newer\0", 12)); }, true},
  };
  // The answer on the bare server before any step, the starting point for the first comparison.
  WindowCache::Windows before = keptMatchesFresh();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Waits until the server has carried out the step, so both the cache and the fresh scan see
    // it.
    m_.sync();
    WindowCache::Windows after = keptMatchesFresh();
    // Steps marked not visible are still compared with a fresh scan, but are not required to
    // change the answer.
    if (step.visible) {
      EXPECT_FALSE(after == before);
    }
    // Asked again with nothing changed, it answers without a scan.
    const uint64_t scans = cache_.scans();
    cache_.windows();
    EXPECT_EQ(cache_.scans(), scans);
    before = std::move(after);
  }
  // Clears root's check property left by the step where the window manager dies, then destroys the
  // windows still alive; wrapper and deep go with frame, and client was destroyed in a step.
  m_.remove(m_.root(), m_.wmCheck());
  for (xcb_window_t w : {menu, frame, plain}) m_.destroy(w);
  m_.sync();
}

TEST_F(WindowCacheTest, AnswersAgainWithoutAskingWhileNothingItReadChanges) {
  xcb_window_t w = m_.create(m_.root(), 50, 50, false);
  m_.map(w);
  m_.sync();
  keptMatchesFresh();
  keptMatchesFresh();  // a window it had not watched before is read once more
  const uint64_t scans = cache_.scans();
  keptMatchesFresh();
  // Titles change all the time and are never read.
  m_.setText(w, XCB_ATOM_WM_NAME, "a new title");
  m_.sync();
  keptMatchesFresh();
  EXPECT_EQ(cache_.scans(), scans);
  // A move changes what the cache read, so exactly one more scan follows at the next question.
  m_.move(w, 60, 60);
  m_.sync();
  keptMatchesFresh();
  EXPECT_EQ(cache_.scans(), scans + 1);
  m_.destroy(w);
  m_.sync();
}

// Random changes to a small tree of windows: some between questions, some
// while the cache is scanning. Once they stop, the next answer must be what
// the server holds.
TEST_F(WindowCacheTest, RandomChangesDuringAndBetweenQuestions) {
  // A fixed seed makes every run make the same changes in the same order.
  std::mt19937 random(20261213);
  std::vector<xcb_window_t> windows;
  auto pick = [&] { return windows[random() % windows.size()]; };
  auto change = [&] {
    // With no windows every turn creates one, so pick() is never called on an empty list.
    switch (windows.empty() ? 0 : random() % 9) {
      case 0: {
        // Two times in three the parent is root, otherwise a window already made, so small trees
        // grow.
        xcb_window_t parent = windows.empty() || random() % 3 ? m_.root() : pick();
        windows.push_back(m_.create(parent, random() % 800, random() % 600, random() % 2));
        break;
      }
      case 1: m_.map(pick()); break;
      case 2: m_.unmap(pick()); break;
      case 3: m_.move(pick(), random() % 800, random() % 600); break;
      case 4: m_.stack(pick(), random() % 2 ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW); break;
      // WM_STATE set at random to NormalState (1) or IconicState (3).
      case 5: m_.setWords(pick(), m_.wmState(), m_.wmState(), {random() % 2 ? 1u : 3u, 0}); break;
      case 6: m_.remove(pick(), m_.wmState()); break;
      case 7:
        m_.setText(pick(), XCB_ATOM_WM_CLASS,
                   std::string("c\0C", 3) + std::to_string(random() % 5));
        break;
      case 8: {
        const size_t i = random() % windows.size();
        m_.destroy(windows[i]);
        // Dropped from the list so later turns do not pick it.
        windows.erase(windows.begin() + static_cast<long>(i));
        break;
      }
    }
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int changes = static_cast<int>(random() % 4);
    // Every third round another thread keeps asking the cache while this one makes up to 15
    // changes, each synced, so changes reach the server during scans.
    if (round % 3 == 0) {
      // Changes made by the other client while this one scans.
      std::atomic<bool> done{false};
      std::thread asking([&] {
        while (!done) cache_.windows();
      });
      for (int i = 0; i < changes * 5; ++i) {
        change();
        m_.sync();
      }
      done = true;
      asking.join();
    } else {
      // Other rounds make up to 3 changes and sync once, so they arrive as a burst between
      // questions.
      for (int i = 0; i < changes; ++i) change();
      m_.sync();
    }
    // Only once the changes stop must the kept answer match; answers taken during a round are not
    // checked.
    keptMatchesFresh();
  }
  for (xcb_window_t w : windows) m_.destroy(w);
  m_.sync();
}

}  // namespace
