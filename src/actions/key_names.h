#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The names "press_key" takes for a key. Hosts write keys the way their
// own tools do: the helper's names ("return", "pageUp"), X keysym names
// ("Return", "Page_Up", "ctrl+s"), browser key names ("Enter",
// "ArrowLeft"). Every spelling is mapped onto one canonical name, the one
// the chord rules are written for, so a blocked chord stays blocked under
// any of its spellings.
//
// The helper's own names win where spellings collide: "delete" is the key
// left of the backspace position (it deletes backwards), while the keysym
// and browser name "Delete" is forward delete. Matching is exact and
// case-sensitive for that reason.

// A key and the modifiers a name carried with it ("ctrl+shift+Tab").
struct NamedChord {
  std::string key;                     // canonical key name
  std::vector<std::string> modifiers;  // canonical modifier names, as written, repeats kept
};

// The canonical key name for a spelling; empty when it names no key.
std::optional<std::string> canonicalKey(const std::string& name);

// The canonical modifier ("command", "shift", "option", "control") for a
// spelling ("ctrl", "alt", "super", "cmd", "Shift_L", ...); empty when it
// names no modifier.
std::optional<std::string> canonicalModifier(const std::string& name);

// A key name, possibly with modifiers joined by "+" before the key. Empty
// when any part names nothing.
std::optional<NamedChord> parseKeyName(const std::string& name);

// The virtual key code of a canonical key name: the built-in table's keys
// and the ones added for this desktop (function keys, insert, grave,
// backslash); empty for any other name.
std::optional<uint16_t> virtualKeyCode(const std::string& canonical);

// Every canonical key name: the built-in table's and the added ones.
std::vector<std::string> canonicalKeyNames();

// Up to `limit` accepted spellings closest to an unknown one (edit
// distance, letter case counting less), nearest first, for telling the
// host what it may have meant.
std::vector<std::string> closestKeyNames(const std::string& unknown, size_t limit = 3);
