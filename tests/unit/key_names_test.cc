/*
 * Checks that key names parse into a canonical key and modifier list, that each canonical name has
 * its own key code, and that names parsing to nothing get suggestions.
 */
#include "actions/key_names.h"

#include <map>

#include <gtest/gtest.h>

#include "actions/keyboard.h"

// A name gives modifiers first and the key last, joined by +, and several aliases reach each key.
// Modifiers come back canonical, in the order given, with repeats kept.
TEST(KeyNames, EverySpellingParsesToItsCanonicalChord) {
  struct Case {
    std::string name;
    std::string key;
    std::vector<std::string> modifiers;
  };
  const std::vector<Case> cases = {
      {"return", "return", {}},
      {"Return", "return", {}},
      {"KP_Enter", "return", {}},
      {"ctrl+s", "s", {"control"}},
      {"Control_L+Shift+Tab", "tab", {"control", "shift"}},
      {"alt+F4", "f4", {"option"}},
      {"super+cmd+a", "a", {"command", "command"}},  // repeats are for the caller to refuse
      {"Meta+ArrowUp", "up", {"command"}},
      {"Prior", "pageUp", {}},
      {"Next", "pageDown", {}},
      {"delete", "delete", {}},  // the helper's own name: backwards
      {"Delete", "forwardDelete", {}},
      {"backslash", "\\", {}},
      {"`", "`", {}},
      {"bracketleft", "[", {}},
  };
  for (const auto& c : cases) {
    const std::optional<NamedChord> chord = parseKeyName(c.name);
    ASSERT_TRUE(chord) << c.name;
    EXPECT_EQ(chord->key, c.key) << c.name;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.name;
  }
}

// Refused: an empty part, a modifier after the key or on its own, a case spelling no alias has,
// unknown names, and any space.
TEST(KeyNames, NamesThatNameNothingAreRefused) {
  for (const char* name : {"", "+", "ctrl+", "+a", "ctrl++", "a+ctrl", "RETURN", "A", "F13",
                           "hyper+a", "ctrl+shift", "Shift", "ctrl +s", "Return "}) {
    EXPECT_FALSE(parseKeyName(name)) << name;
  }
}

// Every canonical name must map to a key code no other name has, and canonicalKey must return that
// name unchanged.
TEST(KeyNames, EveryCanonicalNameHasAKeyCodeOfItsOwn) {
  std::map<uint16_t, std::string> seen;
  for (const std::string& name : canonicalKeyNames()) {
    const std::optional<uint16_t> code = virtualKeyCode(name);
    ASSERT_TRUE(code) << name;
    const auto [other, fresh] = seen.emplace(*code, name);
    EXPECT_TRUE(fresh) << name << " and " << other->second;
    EXPECT_EQ(canonicalKey(name), name);
  }
  EXPECT_EQ(canonicalKeyNames().size(), keyCodes().size() + 15);  // F1-F12, insert, grave, backslash
}

// Three suggestions come back by default, or the count given. A difference only in letter case
// counts as closest. For a chord, the suggestion is for whichever part fails, modifier or key.
TEST(KeyNames, TheClosestNamesAreFewAndNearestFirst) {
  EXPECT_EQ(closestKeyNames("Retrun").front(), "Return");
  EXPECT_EQ(closestKeyNames("PAGEUP").front(), "PageUp");  // only letter case differs
  EXPECT_EQ(closestKeyNames("ArowLeft").front(), "ArrowLeft");
  EXPECT_EQ(closestKeyNames("ctl+c").front(), "ctrl");         // the modifier is what is wrong
  EXPECT_EQ(closestKeyNames("ctrl+Retrun").front(), "Return");  // and here the key
  EXPECT_EQ(closestKeyNames("zzzzzzzzzzzz").size(), 3u);
  EXPECT_EQ(closestKeyNames("F13", 5).size(), 5u);
}
