#include "platform/sway/sway_key_plan.h"

#include "platform/linux/key_strokes.h"
#include "text/utf.h"

namespace {

// One key as asked: its symbol (a named key's with its capital under
// Shift) and the chord's flags.
struct Wanted {
  KeymapKey key;
  uint64_t flags = 0;
};

// Sway matches a binding on the key's symbol (raw and as shifted) and on
// its key code, with the modifiers in effect.
bool taken(const SwayBindingsNow& now, const Wanted& w, xkb_keycode_t code) {
  const uint32_t mods = swayModifiersOf(w.flags);
  if (!now.config) return w.flags != 0;
  if (mods & now.config->swayModifiers) return true;
  if (keyBound(*now.config, now.modes, w.key.sym, code, mods)) return true;
  return w.key.shifted != XKB_KEY_NoSymbol &&
         keyBound(*now.config, now.modes, w.key.shifted, code, mods);
}

}  // namespace

uint32_t swayModifiersOf(uint64_t flags) {
  uint32_t mods = 0;
  if (flags & kFlagShift) mods |= kSwayShift;
  if (flags & kFlagControl) mods |= kSwayControl;
  if (flags & kFlagOption) mods |= kSwayMod1;
  if (flags & kFlagCommand) mods |= kSwayMod4;
  return mods;
}

KeyPosting planSwayKeys(xkb_context* context, const std::vector<KeyEvent>& events,
                        const SwayBindingsNow& bindings, xkb_keymap* user, SwayKeyPlan* plan) {
  std::vector<Wanted> wanted;
  for (const KeyEvent& e : events) {
    if (!e.text.empty()) {
      std::optional<std::u32string> chars = utf16Scalars(e.text);
      if (!chars) return KeyPosting::unavailable;
      for (char32_t c : *chars) {
        const xkb_keysym_t sym = keysymForCharacter(c);
        if (sym == XKB_KEY_NoSymbol) return KeyPosting::unavailable;
        wanted.push_back({{sym, XKB_KEY_NoSymbol}, 0});
      }
      continue;
    }
    // Each press is released at once; a key-up has nothing left to do.
    if (!e.down) continue;
    const xkb_keysym_t sym = keysymForKeyCode(e.keyCode);
    if (sym == XKB_KEY_NoSymbol) return KeyPosting::unavailable;
    wanted.push_back({keymapKeyForSymbol(sym), e.flags});
  }

  std::vector<KeymapKey> keys;
  for (const Wanted& w : wanted) keys.push_back(w.key);
  const std::set<xkb_keycode_t> avoid =
      bindings.config ? boundKeyCodes(*bindings.config) : std::set<xkb_keycode_t>{};
  std::optional<GeneratedKeymap> keymap = generateKeymap(context, keys, avoid, user);
  if (!keymap) return KeyPosting::unavailable;

  SwayKeyPlan out{*keymap, {}};
  for (const Wanted& w : wanted) {
    const xkb_keycode_t code = keymap->keys.at(w.key.sym);
    if (taken(bindings, w, code)) return KeyPosting::keyTaken;
    out.presses.push_back({code, chordMask(*keymap, w.flags)});
  }
  *plan = std::move(out);
  return KeyPosting::posted;
}
