// What --check says a session lacks, fact by fact: no display needed.

#include "platform/x11/session_gaps.h"

#include <gtest/gtest.h>

namespace {

using Reach = Accessibility::Reach;

// Everything in place; each case takes one thing away.
SessionFacts complete() { return {":0", true, true, true, false, Reach::ready}; }

TEST(SessionGaps, NothingWhenTheSessionHasEverything) {
  EXPECT_TRUE(sessionGaps(complete()).empty());
}

TEST(SessionGaps, OneLineForEachThingMissingStartingWithWhatItIs) {
  struct Case {
    const char* what;
    SessionFacts facts;
    std::vector<std::string> starts;
  };
  auto with = [](auto change) {
    SessionFacts f = complete();
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"no DISPLAY: the server's extensions are not guessed at",
       with([](SessionFacts& f) { f.display = "", f.displayAnswers = false, f.xtest = false; }),
       {"no DISPLAY"}},
      {"a display that does not answer",
       with([](SessionFacts& f) { f.displayAnswers = false, f.composite = f.xtest = false; }),
       {"the X display DISPLAY=:0 does not answer"}},
      {"no XTEST", with([](SessionFacts& f) { f.xtest = false; }), {"no XTEST"}},
      {"no Composite", with([](SessionFacts& f) { f.composite = false; }), {"no Composite"}},
      {"Wayland", with([](SessionFacts& f) { f.wayland = true; }),
       {"a Wayland session whose compositor is not supported"}},
      {"no session bus", with([](SessionFacts& f) { f.accessibility = Reach::noSessionBus; }),
       {"no session bus"}},
      {"no launcher", with([](SessionFacts& f) { f.accessibility = Reach::noLauncher; }),
       {"no accessibility bus"}},
      {"switch off", with([](SessionFacts& f) { f.accessibility = Reach::switchedOff; }),
       {"the accessibility switch is off"}},
      {"no registry", with([](SessionFacts& f) { f.accessibility = Reach::noRegistry; }),
       {"no accessibility bus"}},
      {"stand-in bus", with([](SessionFacts& f) { f.accessibility = Reach::notGenuine; }),
       {"the accessibility bus is not the system's own"}},
      {"a bus that answers late", with([](SessionFacts& f) { f.accessibility = Reach::noAnswer; }),
       {"the session bus or the accessibility bus did not answer in time"}},
      {"a bare environment: an MCP client's default",
       with([](SessionFacts& f) {
         f = {"", false, false, false, false, Reach::noSessionBus};
       }),
       {"no DISPLAY", "no session bus"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> gaps = sessionGaps(c.facts);
    ASSERT_EQ(gaps.size(), c.starts.size()) << c.what;
    for (size_t i = 0; i < gaps.size(); ++i)
      EXPECT_EQ(gaps[i].rfind(c.starts[i], 0), 0u) << c.what << ": " << gaps[i];
  }
}

}  // namespace
