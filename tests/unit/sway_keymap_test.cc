#include "platform/sway/sway_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <memory>

#include "platform/platform.h"

namespace {

struct Context {
  Context() : ctx(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES)) {}
  ~Context() { xkb_context_unref(ctx); }
  xkb_context* ctx;
};

// Reads a generated keymap the way a receiver does: from its text alone.
struct Received {
  Received(xkb_context* ctx, const std::string& text)
      : keymap(xkb_keymap_new_from_string(ctx, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS)),
        state(keymap ? xkb_state_new(keymap) : nullptr) {}
  ~Received() {
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
  }
  // The character a key types with these modifiers held.
  char32_t typed(xkb_keycode_t key, xkb_mod_mask_t mods = 0) {
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, 0);
    return xkb_state_key_get_utf32(state, key);
  }
  xkb_keymap* keymap;
  xkb_state* state;
};

std::vector<KeymapKey> charactersOf(const std::u32string& text) {
  std::vector<KeymapKey> keys;
  for (char32_t c : text) keys.push_back({keysymForCharacter(c), XKB_KEY_NoSymbol});
  return keys;
}

TEST(SwayKeymap, EveryCharacterOfTheTextTypesItselfOnItsOwnKey) {
  Context c;
  const std::u32string text = U"Grüße ✓ 🙂\tZ\n";
  std::optional<GeneratedKeymap> km = generateKeymap(c.ctx, charactersOf(text), {});
  ASSERT_TRUE(km);
  Received r(c.ctx, km->text);
  ASSERT_TRUE(r.keymap);
  std::set<xkb_keycode_t> used;
  for (char32_t ch : text) {
    const xkb_keycode_t key = km->keys.at(keysymForCharacter(ch));
    EXPECT_GE(key, 9u);
    EXPECT_LE(key, 255u);
    const char32_t expected = ch == U'\n' ? U'\r' : ch;  // the Return key types a carriage return
    EXPECT_EQ(r.typed(key), expected) << static_cast<uint32_t>(ch);
    used.insert(key);
  }
  // One key per distinct symbol: "ü", "ß" and the rest once each, the
  // repeated space and letters sharing theirs.
  EXPECT_EQ(used.size(), std::u32string(U"Grüße✓ 🙂\tZ\n").size());
  // Its own keymaps are told from the user's, as xkbcommon renders them.
  EXPECT_TRUE(generatedKeymap(km->text));
  xkb_context* names = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  xkb_keymap* user = xkb_keymap_new_from_names(names, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_TRUE(user);
  char* userText = xkb_keymap_get_as_string(user, XKB_KEYMAP_FORMAT_TEXT_V1);
  EXPECT_FALSE(generatedKeymap(userText));
  free(userText);
  xkb_keymap_unref(user);
  xkb_context_unref(names);
}

TEST(SwayKeymap, ChordMasksAreTheModifiersTheReceiverSees) {
  Context c;
  std::optional<GeneratedKeymap> km = generateKeymap(
      c.ctx, {keymapKeyForSymbol(XKB_KEY_a), keymapKeyForSymbol(XKB_KEY_Return)}, {});
  ASSERT_TRUE(km);
  Received r(c.ctx, km->text);
  ASSERT_TRUE(r.keymap);
  const struct {
    uint64_t flags;
    const char* modifier;
  } cases[] = {{kFlagShift, XKB_MOD_NAME_SHIFT},
               {kFlagControl, XKB_MOD_NAME_CTRL},
               {kFlagOption, XKB_MOD_NAME_ALT},
               {kFlagCommand, XKB_MOD_NAME_LOGO}};
  for (const auto& k : cases) {
    xkb_state_update_mask(r.state, chordMask(*km, k.flags), 0, 0, 0, 0, 0);
    EXPECT_EQ(xkb_state_mod_name_is_active(r.state, k.modifier, XKB_STATE_MODS_EFFECTIVE), 1)
        << k.modifier;
  }
  EXPECT_EQ(chordMask(*km, kFlagControl | kFlagShift), km->control | km->shift);
  EXPECT_EQ(chordMask(*km, 0), 0u);
  // Shift gives a letter's capital, as on a real keyboard; a key without
  // one stays what it is.
  EXPECT_EQ(r.typed(km->keys.at(XKB_KEY_a), km->shift), U'A');
  EXPECT_EQ(r.typed(km->keys.at(XKB_KEY_a)), U'a');
  EXPECT_EQ(r.typed(km->keys.at(XKB_KEY_Return), km->shift), U'\r');
}

TEST(SwayKeymap, BoundKeyCodesStayEmpty) {
  Context c;
  std::set<xkb_keycode_t> avoid;
  for (xkb_keycode_t k = 9; k < 40; k += 2) avoid.insert(k);
  std::optional<GeneratedKeymap> km = generateKeymap(c.ctx, charactersOf(U"abcdefghij"), avoid);
  ASSERT_TRUE(km);
  for (const auto& [sym, key] : km->keys) EXPECT_FALSE(avoid.contains(key)) << key;
}

TEST(SwayKeymap, KeysSitWhereTheUsersKeymapHasThem) {
  Context c;
  xkb_context* names = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  xkb_keymap* user = xkb_keymap_new_from_names(names, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_TRUE(user);
  auto code = [&](const char* name) { return xkb_keymap_key_by_name(user, name); };
  // Tab's and "a"'s own key codes are bound: they cannot be had.
  const std::set<xkb_keycode_t> avoid = {code("TAB")};
  std::vector<KeymapKey> keys = {keymapKeyForSymbol(XKB_KEY_a),
                                 keymapKeyForSymbol(XKB_KEY_Tab),
                                 {XKB_KEY_udiaeresis},
                                 {XKB_KEY_A},
                                 keymapKeyForSymbol(XKB_KEY_Return)};
  std::optional<GeneratedKeymap> km = generateKeymap(c.ctx, keys, avoid, user);
  ASSERT_TRUE(km);
  EXPECT_EQ(km->keys.at(XKB_KEY_a), code("AC01"));
  EXPECT_EQ(km->keys.at(XKB_KEY_Return), code("RTRN"));
  EXPECT_EQ(km->keys.at(XKB_KEY_Control_L), code("LCTL"));
  // Elsewhere: on keys the user's keymap leaves empty, so no shortcut
  // matched by key code takes them for another key.
  for (xkb_keysym_t sym : {XKB_KEY_Tab, XKB_KEY_udiaeresis, XKB_KEY_A}) {
    const xkb_keycode_t k = km->keys.at(sym);
    EXPECT_NE(k, code("TAB"));
    EXPECT_EQ(xkb_keymap_num_layouts_for_key(user, k), 0u) << sym << " on " << k;
  }
  xkb_keymap_unref(user);
  xkb_context_unref(names);
}

TEST(SwayKeymap, RefusedWhenTheKeysCannotBeMade) {
  Context c;
  // More symbols than X key codes.
  std::vector<KeymapKey> many;
  for (char32_t ch = 0x4e00; ch < 0x4e00 + 260; ++ch) many.push_back({keysymForCharacter(ch)});
  EXPECT_FALSE(generateKeymap(c.ctx, many, {}));
  // Room for the text but not past the key codes bindings take.
  std::set<xkb_keycode_t> avoid;
  for (xkb_keycode_t k = 9; k <= 250; ++k) avoid.insert(k);
  EXPECT_FALSE(generateKeymap(c.ctx, charactersOf(U"abcdef"), avoid));
  EXPECT_TRUE(generateKeymap(c.ctx, charactersOf(U"a"), avoid));
  // A character no symbol stands for.
  EXPECT_FALSE(generateKeymap(c.ctx, {{XKB_KEY_NoSymbol}}, {}));
}

}  // namespace
