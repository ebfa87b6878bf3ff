#include "actions/key_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "actions/keyboard.h"

namespace {

// Keys the built-in table lacks, at their ANSI key positions: the function
// row, insert (the help key's place), grave and backslash.
const std::map<std::string, uint16_t>& addedKeyCodes() {
  // clang-format off
  static const std::map<std::string, uint16_t> table = {
      {"f1", 122}, {"f2", 120}, {"f3", 99},   {"f4", 118},  {"f5", 96},   {"f6", 97},
      {"f7", 98},  {"f8", 100}, {"f9", 101},  {"f10", 109}, {"f11", 103}, {"f12", 111},
      {"insert", 114},          {"`", 50},    {"\\", 42},
  };
  // clang-format on
  return table;
}

// Other spellings of the keys: X keysym names (xdotool), browser key names,
// and the lower-case names of pyautogui where they do not collide with ours.
const std::map<std::string, std::string>& keyAliases() {
  // clang-format off
  static const std::map<std::string, std::string> table = {
      {"Return", "return"},      {"Enter", "return"},        {"KP_Enter", "return"},
      {"enter", "return"},       {"Tab", "tab"},             {"Space", "space"},
      {" ", "space"},            {"BackSpace", "delete"},    {"Backspace", "delete"},
      {"backspace", "delete"},   {"Delete", "forwardDelete"}, {"Del", "forwardDelete"},
      {"del", "forwardDelete"},  {"Escape", "escape"},       {"Esc", "escape"},
      {"esc", "escape"},         {"Home", "home"},           {"End", "end"},
      {"Page_Up", "pageUp"},     {"Prior", "pageUp"},        {"PageUp", "pageUp"},
      {"pageup", "pageUp"},      {"pgup", "pageUp"},         {"Page_Down", "pageDown"},
      {"Next", "pageDown"},      {"PageDown", "pageDown"},   {"pagedown", "pageDown"},
      {"pgdn", "pageDown"},      {"Left", "left"},           {"ArrowLeft", "left"},
      {"Right", "right"},        {"ArrowRight", "right"},    {"Up", "up"},
      {"ArrowUp", "up"},         {"Down", "down"},           {"ArrowDown", "down"},
      {"Insert", "insert"},      {"grave", "`"},             {"backslash", "\\"},
      {"minus", "-"},            {"equal", "="},             {"bracketleft", "["},
      {"bracketright", "]"},     {"apostrophe", "'"},        {"semicolon", ";"},
      {"comma", ","},            {"slash", "/"},             {"period", "."},
      {"F1", "f1"},   {"F2", "f2"},   {"F3", "f3"},   {"F4", "f4"},   {"F5", "f5"},
      {"F6", "f6"},   {"F7", "f7"},   {"F8", "f8"},   {"F9", "f9"},   {"F10", "f10"},
      {"F11", "f11"}, {"F12", "f12"},
  };
  // clang-format on
  return table;
}

// "meta" is taken as Super, the browsers' meaning: every chord with it is
// then judged as the shell's key, the strictest reading.
const std::map<std::string, std::string>& modifierAliases() {
  // clang-format off
  static const std::map<std::string, std::string> table = {
      {"command", "command"}, {"cmd", "command"},    {"Cmd", "command"},
      {"super", "command"},   {"Super", "command"},  {"Super_L", "command"},
      {"Super_R", "command"}, {"meta", "command"},   {"Meta", "command"},
      {"shift", "shift"},     {"Shift", "shift"},    {"Shift_L", "shift"},
      {"Shift_R", "shift"},   {"option", "option"},  {"alt", "option"},
      {"Alt", "option"},      {"Alt_L", "option"},   {"Alt_R", "option"},
      {"control", "control"}, {"ctrl", "control"},   {"Ctrl", "control"},
      {"Control", "control"}, {"Control_L", "control"}, {"Control_R", "control"},
  };
  // clang-format on
  return table;
}

std::vector<std::string> splitOnPlus(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t plus = name.find('+', start);
    parts.push_back(name.substr(start, plus - start));
    if (plus == std::string::npos) return parts;
    start = plus + 1;
  }
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edit distance in half steps: a letter that differs only in case costs one,
// any other insertion, deletion or substitution two.
size_t distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = 2 * j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = 2 * i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution =
          a[i - 1] == b[j - 1] ? 0 : lower(a[i - 1]) == lower(b[j - 1]) ? 1 : 2;
      const size_t next = std::min({row[j] + 2, row[j - 1] + 2, diagonal + substitution});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

std::vector<std::string> nearest(const std::string& unknown, std::vector<std::string> candidates,
                                 size_t limit) {
  std::vector<std::tuple<size_t, std::string>> ranked;
  for (std::string& c : candidates) ranked.emplace_back(distance(unknown, c), std::move(c));
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && out.size() < limit; ++i)
    out.push_back(std::get<1>(ranked[i]));
  return out;
}

std::vector<std::string> allKeySpellings() {
  std::vector<std::string> names = canonicalKeyNames();
  for (const auto& [name, key] : keyAliases()) names.push_back(name);
  return names;
}

std::vector<std::string> allModifierSpellings() {
  std::vector<std::string> names;
  for (const auto& [name, canonical] : modifierAliases()) names.push_back(name);
  return names;
}

}  // namespace

std::optional<std::string> canonicalKey(const std::string& name) {
  if (keyCodes().contains(name) || addedKeyCodes().contains(name)) return name;
  const auto alias = keyAliases().find(name);
  if (alias == keyAliases().end()) return std::nullopt;
  return alias->second;
}

std::optional<std::string> canonicalModifier(const std::string& name) {
  const auto alias = modifierAliases().find(name);
  if (alias == modifierAliases().end()) return std::nullopt;
  return alias->second;
}

std::optional<NamedChord> parseKeyName(const std::string& name) {
  // A name without "+" is a key alone; the space key's browser name is a
  // space, so nothing is trimmed.
  const std::vector<std::string> parts = splitOnPlus(name);
  NamedChord chord;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<std::string> modifier = canonicalModifier(parts[i]);
    if (!modifier) return std::nullopt;
    chord.modifiers.push_back(*modifier);
  }
  std::optional<std::string> key = canonicalKey(parts.back());
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

std::optional<uint16_t> virtualKeyCode(const std::string& canonical) {
  if (const auto it = keyCodes().find(canonical); it != keyCodes().end()) return it->second;
  if (const auto it = addedKeyCodes().find(canonical); it != addedKeyCodes().end())
    return it->second;
  return std::nullopt;
}

std::vector<std::string> canonicalKeyNames() {
  std::vector<std::string> names;
  for (const auto& [name, code] : keyCodes()) names.push_back(name);
  for (const auto& [name, code] : addedKeyCodes()) names.push_back(name);
  return names;
}

std::vector<std::string> closestKeyNames(const std::string& unknown, size_t limit) {
  // In a chord, the part that names nothing is what the host got wrong: a
  // modifier before the last "+", the key after it.
  const std::vector<std::string> parts = splitOnPlus(unknown);
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    if (!canonicalModifier(parts[i])) return nearest(parts[i], allModifierSpellings(), limit);
  return nearest(parts.back(), allKeySpellings(), limit);
}
