#include "platform/sway/sway_bindings.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <map>

namespace {

// A configuration tree in memory, with the session's environment.
struct Files {
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> env = {{"HOME", "/home/u"},
                                            {"XDG_CONFIG_HOME", "/home/u/.config"}};

  std::optional<SwayConfig> read(const std::string& path = "/etc/sway/config") const {
    ConfigFiles io;
    io.read = [this](const std::string& p) -> std::optional<std::string> {
      auto it = files.find(p);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    // Enough of a glob for these trees: a trailing `*` in the last part.
    io.glob = [this](const std::string& pattern) {
      std::vector<std::string> out;
      const std::string prefix = pattern.substr(0, pattern.find('*'));
      for (const auto& [p, text] : files)
        if (p.rfind(prefix, 0) == 0 && p.find('/', prefix.size()) == std::string::npos)
          out.push_back(p);
      return out;
    };
    io.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return readSwayConfig(path, io);
  }
};

bool bound(const SwayConfig& c, xkb_keysym_t sym, uint32_t mods, std::set<std::string> modes = {}) {
  return keyBound(c, modes, sym, 0, mods);
}

TEST(SwayBindings, ChordsAsTheConfigBindsThem) {
  Files f;
  f.files["/etc/sway/config"] =
      "# a comment\n"
      "set $m Mod1\n"
      "set $mod Mod4\n"
      "set $term foot\n"
      "   bindsym $mod+Return exec $term\n"
      "bindsym --release --locked --no-repeat --input-device=1:1:kbd Ctrl+Shift+e exec x\n"
      "bindsym $mod+Shift+Q kill\n"
      "bindsym $m+F4 kill\n"
      "bindsym Print exec grim\n"
      "bindsym button1 nop\n"
      "bindsym $mod+BTN_LEFT nop\n"
      "bindsym {\n"
      "  $mod+a focus parent\n"
      "  Control+period exec \\\n"
      "    menu\n"
      "}\n"
      "bindsym Group2+Mod1+b nop\n"
      "bindsym not_a_key nop\n";
  std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  const struct {
    xkb_keysym_t sym;
    uint32_t mods;
    bool bound;
  } cases[] = {
      {XKB_KEY_Return, kSwayMod4, true},
      {XKB_KEY_Return, 0, false},
      {XKB_KEY_Return, kSwayMod1, false},
      {XKB_KEY_e, kSwayControl | kSwayShift, true},
      {XKB_KEY_e, kSwayControl, false},
      // Symbols in any letter case; more modifiers held still run it.
      {XKB_KEY_q, kSwayMod4 | kSwayShift, true},
      {XKB_KEY_Q, kSwayMod4 | kSwayShift | kSwayControl, true},
      {XKB_KEY_q, kSwayMod4, false},
      // The longest variable name wins: $mod is Mod4, not $m followed by "od".
      {XKB_KEY_F4, kSwayMod1, true},
      {XKB_KEY_Print, 0, true},
      {XKB_KEY_Print, kSwayShift, true},
      {XKB_KEY_a, kSwayMod4, true},
      {XKB_KEY_period, kSwayControl, true},
      {XKB_KEY_b, kSwayMod1, true},
      {XKB_KEY_b, 0, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(bound(*c, k.sym, k.mods), k.bound) << k.sym << " " << k.mods;
  // Pointer bindings and unknown symbols bind no key.
  for (const SwayBinding& b : c->bindings)
    if (!b.button) {
      EXPECT_NE(b.sym, XKB_KEY_NoSymbol);
    }
  EXPECT_EQ(c->swayModifiers, kSwayMod4);
}

TEST(SwayBindings, ModesBindOnlyWhileTheyAreOn) {
  Files f;
  f.files["/etc/sway/config"] =
      "mode \"resize\" {\n"
      "  bindsym h resize shrink width 10px\n"
      "  bindsym Escape mode default\n"
      "}\n"
      "mode --pango_markup passthrough bindsym Mod4+p mode default\n"
      "bindsym Mod4+r mode resize\n";
  std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  EXPECT_TRUE(bound(*c, XKB_KEY_h, 0, {"resize"}));
  EXPECT_FALSE(bound(*c, XKB_KEY_h, 0, {"default"}));
  EXPECT_TRUE(bound(*c, XKB_KEY_h, 0));  // no mode known: every mode counts
  EXPECT_TRUE(bound(*c, XKB_KEY_p, kSwayMod4, {"passthrough"}));
  EXPECT_FALSE(bound(*c, XKB_KEY_p, kSwayMod4, {"default", "resize"}));
  EXPECT_TRUE(bound(*c, XKB_KEY_r, kSwayMod4, {"default"}));
}

TEST(SwayBindings, KeyCodeBindingsAndSwaysModifier) {
  Files f;
  f.files["/etc/sway/config"] =
      "bindcode 133 exec launcher\n"
      "bindcode --release Mod1+38 nop\n"
      "bindcode Mod4+notanumber nop\n"
      "bindcode 0 nop\n"
      "floating_modifier Mod1 normal\n";
  std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  EXPECT_TRUE(keyBound(*c, {}, XKB_KEY_udiaeresis, 133, 0));
  EXPECT_FALSE(keyBound(*c, {}, XKB_KEY_udiaeresis, 134, 0));
  EXPECT_TRUE(keyBound(*c, {}, XKB_KEY_a, 38, kSwayMod1));
  EXPECT_FALSE(keyBound(*c, {}, XKB_KEY_a, 38, 0));
  EXPECT_EQ(boundKeyCodes(*c), (std::set<xkb_keycode_t>{38, 133}));
  EXPECT_EQ(c->bindings.size(), 2u);  // no key has code 0, nor a name
  EXPECT_EQ(c->swayModifiers, kSwayMod1);
}

// A click with modifiers held is sway's when its floating modifier is
// among them, or a pointer binding matches; unknown bindings take them all.
TEST(SwayBindings, ButtonsSwayTakesWithModifiersHeld) {
  Files f;
  f.files["/etc/sway/config"] =
      "set $mod Mod4\n"
      "floating_modifier $mod normal\n"
      "bindsym --whole-window Shift+button2 nop\n"
      "bindsym --border --exclude-titlebar Control+BTN_RIGHT kill\n"
      "bindsym Mod1+button4 nop\n"
      "bindsym Mod1+BTN_NOT_A_BUTTON nop\n"
      "bindcode Control+Shift+272 nop\n"
      "bindsym Shift+a nop\n"
      "mode \"m\" bindsym --whole-window Shift+button1 nop\n";
  const std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->floatingModifier, kSwayMod4);
  const std::set<std::string> normal{"default"};
  const struct {
    std::optional<SwayConfig> config;
    std::set<std::string> modes;
    uint32_t button;
    uint32_t mods;
    bool bound;
  } cases[] = {
      {c, normal, BTN_LEFT, kSwayShift, false},                // only a key binds Shift
      {c, normal, BTN_LEFT, kSwayMod4, true},                  // the floating modifier
      {c, normal, BTN_RIGHT, kSwayMod4 | kSwayShift, true},    // it among others
      {c, normal, BTN_MIDDLE, kSwayShift, true},               // --whole-window button2
      {c, normal, BTN_MIDDLE, kSwayShift | kSwayControl, true},
      {c, normal, BTN_RIGHT, kSwayControl, true},              // --border BTN_RIGHT
      {c, normal, BTN_LEFT, kSwayControl, false},
      {c, normal, BTN_LEFT, kSwayMod1, true},                  // a name not known: any button
      {c, normal, BTN_LEFT, kSwayControl | kSwayShift, true},  // bindcode 272 is BTN_LEFT
      {c, normal, BTN_LEFT, 0, false},
      {c, {"m"}, BTN_LEFT, kSwayShift, true},                  // the mode's own binding
      {c, {}, BTN_LEFT, kSwayShift, true},                     // no mode known: every mode
      {std::nullopt, normal, BTN_LEFT, kSwayShift, true},      // the config unreadable
  };
  for (const auto& k : cases)
    EXPECT_EQ(buttonBound(k.config, k.modes, k.button, k.mods), k.bound)
        << k.button << " " << k.mods << " " << (k.config ? "read" : "unread");
  // "none" clears the floating modifier; a name sway refuses leaves it.
  f.files["/etc/sway/config"] = "floating_modifier Mod1\nfloating_modifier none\n";
  const std::optional<SwayConfig> cleared = f.read();
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(buttonBound(cleared, {}, BTN_LEFT, kSwayMod1));
  f.files["/etc/sway/config"] = "floating_modifier Mod1\nfloating_modifier Hyper9\n";
  const std::optional<SwayConfig> kept = f.read();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(buttonBound(kept, {}, BTN_LEFT, kSwayMod1));
}

TEST(SwayBindings, IncludesAreFollowedAsSwayFollowsThem) {
  Files f;
  f.files["/etc/sway/config"] =
      "set $mod Mod4\n"
      "include /etc/sway/config.d/*\n"
      "include ~/.config/sway/keys\n"
      "include $XDG_CONFIG_HOME/sway/more\n"
      "include ${XDG_CONFIG_HOME}/sway/config.d/*\n"
      "include local/rel\n"
      "include /etc/sway/nothing-here/*\n";
  f.files["/etc/sway/config.d/50-a"] = "bindsym $mod+1 workspace 1\n";
  f.files["/etc/sway/config.d/60-b"] = "include /etc/sway/config\n";  // a loop, loaded once
  f.files["/home/u/.config/sway/keys"] = "bindsym $mod+2 workspace 2\n";
  f.files["/home/u/.config/sway/more"] = "bindsym $mod+3 workspace 3\n";
  f.files["/home/u/.config/sway/config.d/x"] = "bindsym $mod+4 workspace 4\n";
  f.files["/etc/sway/local/rel"] = "bindsym $mod+5 workspace 5\n";
  std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  for (xkb_keysym_t k : {XKB_KEY_1, XKB_KEY_2, XKB_KEY_3, XKB_KEY_4, XKB_KEY_5})
    EXPECT_TRUE(bound(*c, k, kSwayMod4)) << k;
  EXPECT_FALSE(bound(*c, XKB_KEY_6, kSwayMod4));
}

TEST(SwayBindings, AnythingUnreadableLeavesTheBindingsUnknown) {
  const std::vector<std::string> configs = {
      "include /etc/sway/missing\n",
      "include $UNSET_VARIABLE/x\n",
      "include ${XDG_CONFIG_HOME/x\n",
      "include two words\n",
      // A variable set from itself doubles line after line: read no further.
      [] {
        std::string grows = "set $v x\n";
        for (int i = 0; i < 64; ++i) grows += "set $v $v$v\n";
        return grows;
      }(),
  };
  for (const std::string& text : configs) {
    Files f;
    f.files["/etc/sway/config"] = "bindsym Mod4+a nop\n" + text;
    EXPECT_FALSE(f.read()) << text;
  }
  Files none;
  EXPECT_FALSE(none.read());
}

TEST(SwayBindings, ToCodeBindingsTakeTheUsersKeyCodes) {
  Files f;
  f.files["/etc/sway/config"] = "bindsym --to-code Mod4+q kill\n";
  std::optional<SwayConfig> c = f.read();
  ASSERT_TRUE(c);
  SwayConfig unresolved = *c;
  EXPECT_FALSE(resolveToCode(unresolved, nullptr));

  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  ASSERT_TRUE(ctx);
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_TRUE(keymap);
  EXPECT_TRUE(resolveToCode(*c, keymap));
  // The key "q" is on in the user's layout, whatever another keymap puts there.
  const xkb_keycode_t q = xkb_keymap_key_by_name(keymap, "AD01");
  EXPECT_TRUE(keyBound(*c, {}, XKB_KEY_udiaeresis, q, kSwayMod4));
  EXPECT_TRUE(boundKeyCodes(*c).contains(q));
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
}

}  // namespace
