#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The key bindings of the running sway, read from its configuration the
// way sway reads it: variables, includes (globs, `~`, environment
// variables, paths relative to the including file), blocks and modes. The
// compositor sees every key before the application, so a key it binds is
// never sent: it would run the binding instead of reaching the receiver.

// Modifier bits, in the order of the keyboard's eight real modifiers.
enum SwayModifier : uint32_t {
  kSwayShift = 1u << 0,
  kSwayLock = 1u << 1,
  kSwayControl = 1u << 2,
  kSwayMod1 = 1u << 3,  // Alt
  kSwayMod2 = 1u << 4,
  kSwayMod3 = 1u << 5,
  kSwayMod4 = 1u << 6,  // Super
  kSwayMod5 = 1u << 7,
};

struct SwayBinding {
  std::string mode = "default";
  uint32_t modifiers = 0;
  xkb_keysym_t sym = XKB_KEY_NoSymbol;  // bindsym
  xkb_keycode_t code = 0;               // bindcode (an xkb key code)
  // bindsym --to-code: sway matches the key codes that bear the symbol in
  // the user's keymap, whatever symbol the key has when pressed.
  bool toCode = false;
  // A pointer binding: the button's event code (BTN_LEFT...), or
  // kSwayAnyButton for a name this reader does not know; 0 for a key.
  uint32_t button = 0;
};

// A button name that is none of the known ones: taken to be any button.
constexpr uint32_t kSwayAnyButton = ~0u;

struct SwayConfig {
  std::vector<SwayBinding> bindings;
  // The modifier sway keeps for dragging windows (floating_modifier), with
  // the one the config calls $mod: a chord with either is sway's.
  uint32_t swayModifiers = 0;
  // floating_modifier alone: held, any button press on a window is sway's
  // (a move or a resize), never the application's.
  uint32_t floatingModifier = 0;
};

// What reading a configuration needs from the system; the parser itself
// touches nothing.
struct ConfigFiles {
  // A file's text; empty when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read;
  // The paths a pattern matches, sorted (none is not an error).
  std::function<std::vector<std::string>(const std::string& pattern)> glob;
  // An environment variable of the compositor's session; empty when unset.
  std::function<std::optional<std::string>(const std::string& name)> env;
};

// The bindings of the configuration at `path` and everything it includes;
// empty when any part of it cannot be read or an include cannot be
// resolved: then nobody can tell which chords sway takes.
std::optional<SwayConfig> readSwayConfig(const std::string& path, const ConfigFiles& files);

// The same over the real file system and the given environment lookup.
std::optional<SwayConfig> readSwayConfigFile(
    const std::string& path, std::function<std::optional<std::string>(const std::string&)> env);

// A modifier name as sway spells it (any letter case); 0 when it is none.
uint32_t swayModifierNamed(const std::string& name);

// Turns --to-code bindings into key-code bindings with the key codes that
// bear their symbol in `userKeymap` (any layout, any level). False when
// there are such bindings and no keymap to resolve them with.
bool resolveToCode(SwayConfig& config, xkb_keymap* userKeymap);

// Whether a key pressed with `modifiers` held would run one of the
// bindings of the modes in `modes` (every mode when empty): a binding
// fires when all of its modifiers are held (a superset is taken as a
// match too, to be safe) and its symbol (any letter case) or key code is
// the key's.
bool keyBound(const SwayConfig& config, const std::set<std::string>& modes, xkb_keysym_t sym,
              xkb_keycode_t code, uint32_t modifiers);

// The key codes some key-code binding names: a generated keymap leaves
// them empty.
std::set<xkb_keycode_t> boundKeyCodes(const SwayConfig& config);

// Whether a press of `button` (an event code) with `modifiers` held would
// be sway's rather than the application's: a bit of its floating modifier
// is held,
// or a pointer binding of the modes in `modes` (every mode when empty)
// matches (a superset of its modifiers counts too, and so does a binding
// of the title bar or the border only: refusing those as well costs
// little). Unknown bindings (`config` empty) take every such press.
bool buttonBound(const std::optional<SwayConfig>& config, const std::set<std::string>& modes,
                 uint32_t button, uint32_t modifiers);
