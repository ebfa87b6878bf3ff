/*
 * Checks the reading rules FocusWatch is expected to keep. A reading taken with mark() holds only
 * while a source is live from before the reading until the question. Between the reading and the
 * question there must be no change, no loss or return of the source, and no later reading. There
 * must also be a successful confirmation after the reading that no earlier question has already
 * used. Each case replays its steps on a fresh watch.
 */
#include "platform/linux/focus_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of what the watch hears, and what the reading taken at "mark"
// is judged to be at "ask".
enum class Step { live, lost, changed, mark, markAgain, answered, unanswered, ask };

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool holds;  // the answer at the last "ask"
};

// Keeps the mark of the last "mark" step and returns the answer of the last "ask". The result is
// false when no "ask" step is given, and a question before any mark asks about kNoMark.
bool run(const std::vector<Step>& steps) {
  FocusWatch watch;
  uint64_t mark = FocusWatch::kNoMark;
  bool holds = false;
  for (Step s : steps) {
    switch (s) {
      case Step::live: watch.live(); break;
      case Step::lost: watch.lost(); break;
      case Step::changed: watch.changed(); break;
      case Step::mark: mark = watch.mark(); break;
      // The return value is dropped, so a later "ask" still names the first mark, which the newer
      // reading has replaced.
      case Step::markAgain: watch.mark(); break;  // a later reading, whose mark is not kept
      case Step::answered: watch.confirmed(true); break;
      case Step::unanswered: watch.confirmed(false); break;
      case Step::ask: holds = watch.unchangedSince(mark); break;
    }
  }
  return holds;
}

}  // namespace

TEST(FocusWatch, AReadingHoldsOnlyWhileNothingCouldHaveMovedTheFocus) {
  using enum Step;
  const std::vector<Case> cases = {
      {"nothing happened, the application answered", {live, mark, answered, ask}, true},
      {"it holds again and again while nothing happens",
       {live, mark, answered, ask, answered, ask, answered, ask},
       true},
      {"an event since the reading", {live, mark, changed, answered, ask}, false},
      {"an event after a first confirmation", {live, mark, answered, ask, changed, answered, ask},
       false},
      {"the round trip failed", {live, mark, unanswered, ask}, false},
      {"no round trip before the question", {live, mark, ask}, false},
      {"one round trip vouches for one question only", {live, mark, answered, ask, ask}, false},
      {"a confirmation before the reading counts for nothing", {live, answered, mark, ask}, false},
      {"no source", {mark, answered, ask}, false},
      {"the source went away since", {live, mark, lost, answered, ask}, false},
      {"the source came back since", {live, mark, lost, live, answered, ask}, false},
      {"a reading after the source came back", {live, lost, live, mark, answered, ask}, true},
      {"a later reading ends the earlier one", {live, mark, markAgain, answered, ask}, false},
      {"an event before the reading does not count", {live, changed, mark, answered, ask}, true},
  };
  // Each case gets its own watch through run, so no state passes from one case to the next.
  for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.holds) << c.name;
}

// A mark is only handed out while a source is live. Asking about kNoMark is false even right after
// a successful confirmation.
TEST(FocusWatch, NoMarkIsGivenWithoutASource) {
  FocusWatch watch;
  EXPECT_EQ(watch.mark(), FocusWatch::kNoMark);
  watch.live();
  EXPECT_NE(watch.mark(), FocusWatch::kNoMark);
  watch.lost();
  EXPECT_EQ(watch.mark(), FocusWatch::kNoMark);
  watch.confirmed(true);
  EXPECT_FALSE(watch.unchangedSince(FocusWatch::kNoMark));
}
