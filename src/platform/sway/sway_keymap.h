#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The keymap a batch of keys is typed with on a virtual keyboard. A
// Wayland compositor hands a virtual keyboard's keymap to the receiving
// client as it is, so the batch brings its own: one key per symbol it
// needs (any Unicode character has one), plus the four modifier keys its
// chords are named by, so the receiver can tell which modifier a mask bit
// means. Nothing of the user's layout is involved: what is typed does not
// depend on it.

// One key to generate: its symbol, and the one Shift gives (a letter's
// capital) when a chord with Shift should change it as on a real keyboard.
struct KeymapKey {
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
  xkb_keysym_t shifted = XKB_KEY_NoSymbol;
};

struct GeneratedKeymap {
  // The keymap in xkbcommon's own text form, as the receivers will parse it.
  std::string text;
  // The key (xkb key code) bearing each symbol asked for.
  std::map<xkb_keysym_t, xkb_keycode_t> keys;
  // The masks of the modifiers a chord may set.
  xkb_mod_mask_t shift = 0;
  xkb_mod_mask_t control = 0;
  xkb_mod_mask_t alt = 0;
  xkb_mod_mask_t super = 0;
};

// A keymap with a key for every symbol of `keys` (one key per symbol; the
// first entry of a symbol decides its shifted form), never on a key code
// in `avoid` (key codes a compositor binding names). A symbol the user's
// keymap has sits on the user's key for it: toolkits match their own
// shortcuts (Control+A, Tab between fields) by key code against the
// keymap they read at start, which is the user's. Any other symbol takes
// a key the user's keymap leaves empty, lowest first, so that no shortcut
// reads it as another key. Empty when the keys do not fit in the X range
// 8-255 (Xwayland serves nothing beyond it) or xkbcommon does not read the
// result back as generated.
std::optional<GeneratedKeymap> generateKeymap(xkb_context* context,
                                              const std::vector<KeymapKey>& keys,
                                              const std::set<xkb_keycode_t>& avoid,
                                              xkb_keymap* user = nullptr);

// The key for typing a character: its own symbol (tab and line feed are
// the Tab and Return keys); NoSymbol for a character no symbol stands for.
xkb_keysym_t keysymForCharacter(char32_t c);

// The key for a named key: its symbol, and a letter's capital under Shift.
KeymapKey keymapKeyForSymbol(xkb_keysym_t sym);

// The modifier mask for the chord flags of a key event (command = Super,
// option = Alt, control = Control, shift = Shift).
xkb_mod_mask_t chordMask(const GeneratedKeymap& keymap, uint64_t flags);

// Whether a keymap text is one generateKeymap made (its sections carry
// this helper's name, which xkbcommon keeps when it renders a keymap).
bool generatedKeymap(const std::string& text);

// One symbol a keymap gives: on this key, in this layout, at this level.
struct KeySymbol {
  xkb_keycode_t key = 0;
  xkb_layout_index_t layout = 0;
  xkb_level_index_t level = 0;
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
};

// Every symbol of the keymap's keys in `first`..`last`, keys in order;
// `visit` returns false to stop.
void visitKeySymbols(xkb_keymap* keymap, xkb_keycode_t first, xkb_keycode_t last,
                     const std::function<bool(const KeySymbol&)>& visit);
