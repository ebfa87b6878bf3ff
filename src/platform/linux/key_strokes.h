#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <vector>

// How to produce a key symbol on the keyboard as it is now: which key, in
// which layout group, with which modifier keys held. Every answer is
// checked by running the key presses through the keymap itself, so
// layouts, shift levels and locked modifiers are taken as they are.

struct Stroke {
  xkb_keycode_t key = 0;
  xkb_layout_index_t layout = 0;    // the group that must be in effect
  std::vector<xkb_keycode_t> held;  // pressed in order before the key, released after
  bool operator==(const Stroke&) const = default;
};

class KeyStrokes {
 public:
  // `locked`: the modifiers locked while typing; `layout`: the group in
  // effect now, tried before any other. The keymap must outlive this.
  KeyStrokes(xkb_keymap* keymap, xkb_mod_mask_t locked, xkb_layout_index_t layout);

  // A stroke that gives exactly this symbol.
  std::optional<Stroke> forSymbol(xkb_keysym_t sym) const;
  // A stroke that types this character: its own symbol first, else any
  // symbol that types the same character. Tab and line feed are the Tab
  // and Return keys.
  std::optional<Stroke> forCharacter(char32_t c) const;
  // A key that is this symbol with nothing held (a modifier key, say), in
  // the group in effect.
  std::optional<xkb_keycode_t> plainKey(xkb_keysym_t sym) const;
  // Keys without any symbol, highest first: free to lend a symbol to.
  std::vector<xkb_keycode_t> spareKeys() const;

  // The symbol a stroke gives.
  xkb_keysym_t symbolOf(const Stroke& stroke) const;

 private:
  template <class Match>
  std::optional<Stroke> find(xkb_keysym_t hint, Match match) const;
  std::vector<xkb_keycode_t> keysBearing(xkb_keysym_t sym) const;

  xkb_keymap* keymap_;
  xkb_mod_mask_t locked_;
  xkb_layout_index_t layout_;
};

// The symbol for a key of the ANSI layout by its virtual key code, or
// nothing.
xkb_keysym_t keysymForKeyCode(uint16_t keyCode);
