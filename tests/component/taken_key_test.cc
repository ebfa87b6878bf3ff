// A key another client's binding would take (a window manager's or a
// hotkey daemon's), or one that would arrive with a held modifier, is
// refused as a blocked chord whichever operation posts it.

#include <gtest/gtest.h>

#include "component/actions.h"

namespace {

using Kind = PostedEvent::Kind;

TEST(TakenKey, IsRefusedAsBlockedAndNothingIsPosted) {
  struct Case {
    std::string op;
    std::string extra;
    uint16_t code;       // the key code the operation posts
    std::string posted;  // what the answer says went out: nothing
  };
  const std::vector<Case> cases = {
      {"press_key", R"(,"key":"return","modifiers":["control","shift"])", 36, R"({"keys":0})"},
      {"press_key", R"(,"key":"d")", 2, R"({"keys":0})"},
      {"type_text", R"(,"text":"hello")", 0, R"({"typed":0})"},  // text rides on code 0
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.keysTaken = {c.code};
    EXPECT_EQ(rig.request(action(2, c.op, shot, c.extra)),
              R"({"error":"key_blocked","id":2,"posted":)" + c.posted + "}")
        << c.op << c.extra;
    EXPECT_TRUE(rig.desktop.eventsOf(Kind::key).empty()) << c.op << c.extra;
  }
}

}  // namespace
