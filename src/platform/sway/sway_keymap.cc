#include "platform/sway/sway_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace {

constexpr xkb_keycode_t kFirstKey = 9;  // 8 is X's minimum and means no key there
constexpr xkb_keycode_t kLastKey = 255;
constexpr const char* kKeycodesSection = "xkb_keycodes \"desktop-helper\"";

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

// Each modifier key with the real modifier it sets; Alt and Super are
// named as virtual modifiers as well, which is how toolkits look them up.
struct ModifierKey {
  xkb_keysym_t sym;
  const char* modifier;
  const char* virtualName;  // nullptr: a real modifier only
};
constexpr ModifierKey kModifierKeys[] = {
    {XKB_KEY_Shift_L, "Shift", nullptr},
    {XKB_KEY_Control_L, "Control", nullptr},
    {XKB_KEY_Alt_L, "Mod1", "Alt"},
    {XKB_KEY_Super_L, "Mod4", "Super"},
};

std::string keyName(xkb_keycode_t key) {
  char name[8];
  std::snprintf(name, sizeof name, "K%03u", static_cast<unsigned>(key));
  return name;
}

std::string symName(xkb_keysym_t sym) {
  char name[64];
  if (xkb_keysym_get_name(sym, name, sizeof name) < 0) return {};
  return name;
}

// The keymap text: every key is spelled out with its type, so no include
// file of the receiver's xkb data is needed to read it.
std::string keymapText(const std::vector<std::pair<xkb_keycode_t, KeymapKey>>& keys) {
  std::string codes, symbols, compat, modmap;
  for (const auto& [code, key] : keys) {
    const std::string name = keyName(code);
    codes += "  <" + name + "> = " + std::to_string(code) + ";\n";
    if (key.shifted != XKB_KEY_NoSymbol) {
      symbols += "  key <" + name + "> { type = \"TWO_LEVEL\", symbols[Group1] = [ " +
                 symName(key.sym) + ", " + symName(key.shifted) + " ] };\n";
    } else {
      symbols += "  key <" + name + "> { type = \"ONE_LEVEL\", symbols[Group1] = [ " +
                 symName(key.sym) + " ] };\n";
    }
    for (const ModifierKey& m : kModifierKeys) {
      if (m.sym != key.sym) continue;
      modmap += "  modifier_map " + std::string(m.modifier) + " { <" + name + "> };\n";
      compat += "  interpret " + symName(m.sym) + " { ";
      if (m.virtualName) compat += "virtualModifier = " + std::string(m.virtualName) + "; ";
      compat += "action = SetMods(modifiers = modMapMods); };\n";
    }
  }
  return "xkb_keymap {\n" + std::string(kKeycodesSection) +
         " {\n  minimum = 8;\n  maximum = 255;\n" + codes +
         "};\n"
         "xkb_types \"desktop-helper\" {\n"
         "  virtual_modifiers Alt,Super;\n"
         "  type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
         "  type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = Level2;\n"
         "    level_name[Level1] = \"Base\"; level_name[Level2] = \"Shift\"; };\n"
         "};\n"
         "xkb_compatibility \"desktop-helper\" {\n  virtual_modifiers Alt,Super;\n" +
         compat +
         "};\n"
         "xkb_symbols \"desktop-helper\" {\n" +
         symbols + modmap +
         "};\n"
         "};\n";
}

bool bears(xkb_keymap* keymap, xkb_keycode_t code, xkb_level_index_t level, xkb_keysym_t sym) {
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
  return n == 1 && syms[0] == sym;
}

xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name) {
  const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

// The user's key for a symbol: the first key giving it in the first
// layout without modifiers, else the first giving it at all.
std::optional<xkb_keycode_t> userKeyFor(xkb_keymap* user, xkb_keysym_t sym) {
  std::optional<xkb_keycode_t> plain, anyLevel;
  visitKeySymbols(user, xkb_keymap_min_keycode(user), xkb_keymap_max_keycode(user),
                  [&](const KeySymbol& s) {
                    if (s.sym != sym) return true;
                    if (s.layout == 0 && s.level == 0) plain = s.key;
                    if (!anyLevel) anyLevel = s.key;
                    return !plain;
                  });
  return plain ? plain : anyLevel;
}

bool userKeyUsed(xkb_keymap* user, xkb_keycode_t key) {
  bool used = false;
  visitKeySymbols(user, key, key, [&](const KeySymbol&) { return !(used = true); });
  return used;
}

}  // namespace

std::optional<GeneratedKeymap> generateKeymap(xkb_context* context,
                                              const std::vector<KeymapKey>& keys,
                                              const std::set<xkb_keycode_t>& avoid,
                                              xkb_keymap* user) {
  std::vector<KeymapKey> wanted;
  for (const ModifierKey& m : kModifierKeys) wanted.push_back({m.sym, XKB_KEY_NoSymbol});
  std::set<xkb_keysym_t> seen;
  for (const ModifierKey& m : kModifierKeys) seen.insert(m.sym);
  for (const KeymapKey& k : keys) {
    if (k.sym == XKB_KEY_NoSymbol) return std::nullopt;
    if (seen.insert(k.sym).second) wanted.push_back(k);
  }

  std::set<xkb_keycode_t> taken = avoid;
  std::vector<std::optional<xkb_keycode_t>> codes(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    std::optional<xkb_keycode_t> c = user ? userKeyFor(user, wanted[i].sym) : std::nullopt;
    if (c && *c >= kFirstKey && *c <= kLastKey && taken.insert(*c).second) codes[i] = c;
  }
  // The rest on keys nobody reads as anything; failing that, on any free
  // key.
  for (bool emptyOnly : {true, false}) {
    xkb_keycode_t next = kFirstKey;
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (codes[i]) continue;
      while (next <= kLastKey &&
             (taken.contains(next) || (emptyOnly && user && userKeyUsed(user, next))))
        ++next;
      if (next > kLastKey) break;
      taken.insert(next);
      codes[i] = next;
    }
  }
  std::vector<std::pair<xkb_keycode_t, KeymapKey>> placed;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!codes[i]) return std::nullopt;
    placed.emplace_back(*codes[i], wanted[i]);
  }

  const std::string text = keymapText(placed);
  Keymap keymap(xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;

  // Read back: every key must give exactly the symbols it was made for.
  GeneratedKeymap out;
  for (const auto& [c, k] : placed) {
    if (!bears(keymap.get(), c, 0, k.sym)) return std::nullopt;
    if (k.shifted != XKB_KEY_NoSymbol && !bears(keymap.get(), c, 1, k.shifted)) return std::nullopt;
    out.keys[k.sym] = c;
  }
  out.shift = maskOf(keymap.get(), XKB_MOD_NAME_SHIFT);
  out.control = maskOf(keymap.get(), XKB_MOD_NAME_CTRL);
  out.alt = maskOf(keymap.get(), XKB_MOD_NAME_ALT);
  out.super = maskOf(keymap.get(), XKB_MOD_NAME_LOGO);
  if (!out.shift || !out.control || !out.alt || !out.super) return std::nullopt;

  // Upload xkbcommon's own rendering: it is what the receivers parse alike.
  std::unique_ptr<char, decltype(&std::free)> rendered(
      xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
  if (!rendered) return std::nullopt;
  out.text = rendered.get();
  return out;
}

xkb_keysym_t keysymForCharacter(char32_t c) {
  if (c == U'\t') return XKB_KEY_Tab;
  if (c == U'\n') return XKB_KEY_Return;
  return xkb_utf32_to_keysym(c);
}

KeymapKey keymapKeyForSymbol(xkb_keysym_t sym) {
  const xkb_keysym_t upper = xkb_keysym_to_upper(sym);
  return {sym, upper != sym ? upper : XKB_KEY_NoSymbol};
}

xkb_mod_mask_t chordMask(const GeneratedKeymap& keymap, uint64_t flags) {
  xkb_mod_mask_t mask = 0;
  if (flags & kFlagShift) mask |= keymap.shift;
  if (flags & kFlagControl) mask |= keymap.control;
  if (flags & kFlagOption) mask |= keymap.alt;
  if (flags & kFlagCommand) mask |= keymap.super;
  return mask;
}

bool generatedKeymap(const std::string& text) {
  return text.find(kKeycodesSection) != std::string::npos;
}

void visitKeySymbols(xkb_keymap* keymap, xkb_keycode_t first, xkb_keycode_t last,
                     const std::function<bool(const KeySymbol&)>& visit) {
  for (xkb_keycode_t k = first; k <= last; ++k) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, k);
    for (xkb_layout_index_t l = 0; l < layouts; ++l) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, k, l);
      for (xkb_level_index_t v = 0; v < levels; ++v) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, k, l, v, &syms);
        for (int i = 0; i < n; ++i)
          if (!visit({k, l, v, syms[i]})) return;
      }
    }
  }
}
