#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sway/sway_bindings.h"
#include "platform/sway/sway_keymap.h"

// A batch of key events worked out in full before anything is sent: the
// keymap it is typed with and every press on it. Nothing is sent of a batch
// that has a key that cannot be made, or one sway would take for a
// binding.

// One press: the key goes down and up with exactly these modifiers in
// effect (set before it, cleared after it).
struct SwayPress {
  xkb_keycode_t key = 0;
  xkb_mod_mask_t modifiers = 0;
  bool operator==(const SwayPress&) const = default;
};

struct SwayKeyPlan {
  GeneratedKeymap keymap;
  std::vector<SwayPress> presses;
};

// What sway binds now, as far as it can be told.
struct SwayBindingsNow {
  std::optional<SwayConfig> config;  // empty: the configuration could not be read
  std::set<std::string> modes;       // the modes in effect; empty: any of them
};

// The keyboard's real modifiers for the event flags: command is Super
// (Mod4), option is Alt (Mod1).
uint32_t swayModifiersOf(uint64_t flags);

// `posted` with `plan` filled when every event can be sent; `unavailable`
// when one cannot be made; `keyTaken` when sway would take one: a chord
// while its bindings are unknown or with its own modifier, or any key it
// binds. `user` is the user's keymap when known (see generateKeymap).
KeyPosting planSwayKeys(xkb_context* context, const std::vector<KeyEvent>& events,
                        const SwayBindingsNow& bindings, xkb_keymap* user, SwayKeyPlan* plan);
