// Key strokes worked out on real layouts, compiled from the system's
// keyboard data the way the server compiles them: no display needed.

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "actions/key_names.h"
#include "platform/linux/key_strokes.h"

namespace {

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

Keymap compile(const char* layout) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  Keymap keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  xkb_context_unref(context);
  return keymap;
}

xkb_keycode_t keyOf(xkb_keymap* keymap, const char* name) {
  return xkb_keymap_key_by_name(keymap, name);
}

}  // namespace

TEST(KeyStrokes, EveryCharacterComesFromTheKeyAndLevelThatGiveItOnTheLayout) {
  struct Case {
    const char* layout;
    xkb_layout_index_t inEffect;
    char32_t character;
    const char* key;           // the key name in the keymap
    size_t held;               // modifier keys held around it
    xkb_layout_index_t group;  // the group it is typed in
  };
  const std::vector<Case> cases = {
      {"us", 0, U'a', "AC01", 0, 0},         {"us", 0, U'A', "AC01", 1, 0},
      {"us", 0, U'=', "AE12", 0, 0},         {"us", 0, U'\t', "TAB", 0, 0},
      {"us", 0, U'\n', "RTRN", 0, 0},        {"de", 0, U'=', "AE10", 1, 0},  // Shift+0
      {"de", 0, U'/', "AE07", 1, 0},                                         // Shift+7
      {"de", 0, U';', "AB08", 1, 0},                                         // Shift+,
      {"de", 0, U'\'', "BKSL", 1, 0},                                        // Shift+#
      {"de", 0, U'[', "AE08", 1, 0},                                         // AltGr+8
      {"de", 0, U'z', "AD06", 0, 0},                                         // QWERTZ
      {"de", 0, U'\u00FC', "AD11", 0, 0},                                    // ü
      {"fr", 0, U'a', "AD01", 0, 0},         {"fr", 0, U'1', "AE01", 1, 0},
      {"fr", 0, U'^', "AE09", 1, 0},  // AltGr+9, not the dead key
      {"us,ru", 1, U'a', "AC01", 0, 0},      {"us,ru", 1, U'\u0444', "AC01", 0, 1},  // ф
      {"us,ru", 0, U'\u0424', "AC01", 1, 1},                                         // Ф
  };
  for (const Case& c : cases) {
    Keymap keymap = compile(c.layout);
    ASSERT_TRUE(keymap) << c.layout;
    KeyStrokes strokes(keymap.get(), 0, c.inEffect);
    std::optional<Stroke> s = strokes.forCharacter(c.character);
    const std::string label = std::string(c.layout) + " U+" + std::to_string(c.character);
    ASSERT_TRUE(s) << label;
    EXPECT_EQ(s->key, keyOf(keymap.get(), c.key)) << label;
    EXPECT_EQ(s->held.size(), c.held) << label;
    EXPECT_EQ(s->layout, c.group) << label;
  }
}

TEST(KeyStrokes, NamedKeysGiveExactlyTheirSymbol) {
  Keymap de = compile("de");
  ASSERT_TRUE(de);
  KeyStrokes strokes(de.get(), 0, 0);
  for (xkb_keysym_t sym : {XKB_KEY_equal, XKB_KEY_slash, XKB_KEY_semicolon, XKB_KEY_apostrophe,
                           XKB_KEY_bracketleft, XKB_KEY_bracketright, XKB_KEY_y, XKB_KEY_Return,
                           XKB_KEY_BackSpace, XKB_KEY_Delete, XKB_KEY_Prior, XKB_KEY_Left}) {
    std::optional<Stroke> s = strokes.forSymbol(sym);
    ASSERT_TRUE(s) << sym;
    EXPECT_EQ(strokes.symbolOf(*s), sym);
  }
  // Keypad keys give their own symbols, never a digit or a slash.
  EXPECT_NE(strokes.forSymbol(XKB_KEY_slash)->key, xkb_keymap_key_by_name(de.get(), "KPDV"));
}

// The key names the helper accepts and the symbols they are typed as are
// one table in two places: a name without a symbol would be accepted and
// then could never be pressed. Each name also keeps a symbol of its own.
TEST(KeyStrokes, EveryKeyNameHasItsOwnSymbol) {
  std::map<xkb_keysym_t, std::string> named;
  for (const std::string& name : canonicalKeyNames()) {
    const xkb_keysym_t sym = keysymForKeyCode(virtualKeyCode(name).value());
    EXPECT_NE(sym, XKB_KEY_NoSymbol) << name;
    auto [other, fresh] = named.emplace(sym, name);
    EXPECT_TRUE(fresh) << name << " and " << other->second << " share a symbol";
  }
}

TEST(KeyStrokes, LockedNumLockIsTakenAsItIs) {
  Keymap us = compile("us");
  ASSERT_TRUE(us);
  const xkb_mod_index_t num = xkb_keymap_mod_get_index(us.get(), XKB_MOD_NAME_NUM);
  KeyStrokes strokes(us.get(), 1u << num, 0);
  std::optional<Stroke> s = strokes.forCharacter(U'7');
  ASSERT_TRUE(s);
  EXPECT_EQ(strokes.symbolOf(*s), XKB_KEY_7);
}

TEST(KeyStrokes, CharactersWithoutAKeyHaveNoStrokeAndSpareKeysAreEmpty) {
  Keymap us = compile("us");
  ASSERT_TRUE(us);
  KeyStrokes strokes(us.get(), 0, 0);
  EXPECT_FALSE(strokes.forCharacter(U'\u03A9'));  // Ω
  EXPECT_FALSE(strokes.forCharacter(U'\u2713'));  // ✓
  const std::vector<xkb_keycode_t> spare = strokes.spareKeys();
  ASSERT_FALSE(spare.empty());
  for (xkb_keycode_t k : spare) {
    EXPECT_GE(k, 8u);
    EXPECT_LE(k, 255u);
    EXPECT_EQ(xkb_keymap_num_layouts_for_key(us.get(), k), 0u);
  }
}
