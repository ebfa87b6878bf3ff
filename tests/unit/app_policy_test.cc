/*
 * Table tests for the application policy. AppPolicy maps an application identifier to a tier
 * string ("blocked", "click" or "full") and decides which mouse buttons and key chords are
 * refused. LinuxDesktopPolicy does the same for Linux names: its tier is optional, and its key
 * check also takes the running desktop's names. Each table is a vector of cases run through one
 * loop that streams the input into the failure message, so a broken row is named in the output.
 * expectKeys lets both key checks share one case format.
 */
#include "policy/app_policy.h"

#include <gtest/gtest.h>

namespace {

// One row for AppPolicy::tier: an identifier and the tier string it must map to.
struct TierCase {
  std::string id;
  std::string tier;
};

TEST(AppPolicyTier, Table) {
  // The rows pin the lookup rules. ASCII case is ignored ("COM.T3.APP" is blocked). Some entries
  // cover a whole family of names, so "com.t3x" and "dev.t3chat" are blocked, but the match is
  // anchored at the start, so "org.com.t3" is not, and a shorter "com.t" is not either. Any
  // identifier found in no table, the empty one included, falls to "full".
  const std::vector<TierCase> cases = {
      {"com.apple.systempreferences", "blocked"},
      {"com.apple.Terminal", "click"},
      {"com.apple.Notes", "full"},
      {"local.vesk.desktop", "blocked"},
      {"com.t3", "blocked"},
      {"dev.t3", "blocked"},
      {"com.t3.app", "blocked"},
      {"com.t3x", "blocked"},
      {"dev.t3chat", "blocked"},
      {"COM.T3.APP", "blocked"},
      {"com.t", "full"},
      {"org.com.t3", "full"},
      {"", "full"},
      {"com.openai.chat", "blocked"},
      {"COM.OPENAI.CODEX", "blocked"},
      {"dev.zed.zed", "click"},
      {"com.todesktop.230313mzl4w4u92", "click"},
      {"com.1password.1password", "blocked"},
      {"Com.Bitwarden.Desktop", "blocked"},
      // Nothing is trimmed.
      {" com.apple.terminal", "full"},
      {"com.apple.terminal ", "full"},
      // The Kelvin sign lower-cases to an ASCII k.
      {"com.apple.\xE2\x84\xAA"
       "eychainaccess",
       "blocked"},
      {"net.\xE2\x84\xAA"
       "ovidgoyal.kitty",
       "click"},
      // Other non-ASCII letters never lower-case into ASCII.
      {"com.apple.termin\xC3\x80l", "full"},  // À
      {"\xC4\xB0", "full"},                   // İ
      // Linux identifiers are not in the built-in tables.
      {"org.gnome.Terminal", "full"},
      {"gnome-control-center", "full"},
  };
  // Streaming the identifier makes a failure name the row that broke.
  for (const auto& c : cases) EXPECT_EQ(AppPolicy::tier(c.id), c.tier) << c.id;
}

TEST(AppPolicyTier, SetsAreLowerCaseAndSized) {
  // The test pins the exact number of entries in each set, so changing a table means changing
  // these counts.
  EXPECT_EQ(AppPolicy::blocked().size(), 15u);
  EXPECT_EQ(AppPolicy::clickOnly().size(), 11u);
  // No stored member may contain an ASCII upper-case letter. The rows above match regardless of
  // case, and they rely on the stored form being lower-case.
  for (const auto& set : {AppPolicy::blocked(), AppPolicy::clickOnly()})
    for (const auto& id : set)
      for (char c : id) EXPECT_FALSE(c >= 'A' && c <= 'Z') << id;
  // Every member is found through the lookup, whatever its capitalisation.
  for (const auto& id : AppPolicy::blocked()) EXPECT_EQ(AppPolicy::tier(id), "blocked");
  // Every member of each set must come back through tier as its own set's tier string.
  for (const auto& id : AppPolicy::clickOnly()) EXPECT_EQ(AppPolicy::tier(id), "click");
}

// One row for clickAllowed: an identifier, a button name or none, and the expected answer.
struct ClickCase {
  std::string id;
  std::optional<std::string> button;
  bool allowed;
};

TEST(AppPolicyClickAllowed, Table) {
  // A click-only application refuses "right" and accepts "left" or no button at all. Button names
  // are compared as written, so "Left" is refused. A full-tier application accepts any button
  // name, even one that names no button.
  const std::vector<ClickCase> cases = {
      {"com.apple.Terminal", "right", false},     {"com.apple.Terminal", "left", true},
      {"com.apple.Terminal", std::nullopt, true}, {"com.apple.Terminal", "Left", false},
      {"com.apple.Notes", "right", true},         {"com.apple.Notes", "anything", true},
      {"com.apple.passwords", "left", true},      {"com.apple.passwords", "right", false},
  };
  // A missing button prints as "(none)" so the failure message stays readable.
  for (const auto& c : cases)
    EXPECT_EQ(AppPolicy::clickAllowed(c.id, c.button), c.allowed)
        << c.id << " " << c.button.value_or("(none)");
}

// A key, its modifiers in any order, and whether the chord must be refused.
struct KeyCase {
  std::string key;
  std::vector<std::string> modifiers;
  bool blocked;
};

// Takes the check as a plain function pointer, so the desktop-aware check further down can be
// passed as a capture-less lambda.
void expectKeys(const std::vector<KeyCase>& cases,
                bool (*blockedKey)(const std::string&, const std::vector<std::string>&)) {
  for (const auto& c : cases) {
    std::string mods;
    // Builds the failure label as modifiers joined by "+" before the key, e.g. "command+shift+q".
    for (const auto& m : c.modifiers) mods += m + "+";
    EXPECT_EQ(blockedKey(c.key, c.modifiers), c.blocked) << mods << c.key;
  }
}

TEST(AppPolicyBlockedKey, Table) {
  // Key and modifier names are compared as written, so "Tab", "SPACE" and "Command" are not
  // refused. Modifier order does not matter, a repeated modifier still matches, and some chords
  // match with extra modifiers added (escape with option, command and shift). Others need a given
  // modifier: q is refused with command plus shift or control, but not with command alone.
  expectKeys(
      {
          {"tab", {"command"}, true},
          {"space", {"option"}, true},
          {"space", {"control", "option"}, true},
          {"space", {}, false},
          {"space", {"shift"}, false},
          {"8", {"command", "control", "option"}, true},
          {".", {"command", "control", "option"}, true},
          {"c", {"command"}, false},
          {"z", {"command", "shift"}, false},
          {"space", {"command"}, true},
          {"space", {"control"}, true},
          {"tab", {"command", "shift"}, true},
          {"tab", {"shift", "command"}, true},
          {"tab", {"control"}, false},
          {"tab", {"option"}, false},
          {"tab", {}, false},
          {"up", {"control"}, true},
          {"down", {"control"}, true},
          {"left", {"control"}, true},
          {"right", {"control"}, true},
          {"up", {"command"}, false},
          {"left", {"option"}, false},
          {"escape", {"command", "option"}, true},
          {"escape", {"option", "command", "shift"}, true},
          {"escape", {"option"}, false},
          {"escape", {"command"}, false},
          {"escape", {}, false},
          {"d", {"command", "option"}, true},
          {"d", {"command"}, false},
          {"q", {"command"}, false},
          {"q", {"command", "shift"}, true},
          {"q", {"command", "control"}, true},
          {"q", {"control", "shift"}, false},
          {"3", {"command", "shift"}, true},
          {"4", {"command", "shift"}, true},
          {"5", {"command", "shift"}, true},
          {"6", {"command", "shift"}, true},
          {"7", {"command", "shift"}, false},
          {"3", {"command"}, false},
          {"3", {"shift"}, false},
          {"a", {"option", "control", "command"}, true},
          {"a", {"control", "command", "option", "shift"}, true},
          {"tab", {"command", "command"}, true},
          {"Tab", {"command"}, false},
          {"SPACE", {"control"}, false},
          {"tab", {"Command"}, false},
          {"q", {}, false},
      },
      &AppPolicy::blockedKey);
}

TEST(LinuxDesktopPolicyTier, Table) {
  struct Case {
    std::string id;
    std::optional<std::string> tier;
  };
  // For a name in none of its tables, LinuxDesktopPolicy::tier returns no tier at all rather than
  // "full". That includes the empty name and "xterm " with its trailing space, so nothing is
  // trimmed. Window classes and program names are looked up in the same tables as identifiers.
  const std::vector<Case> cases = {
      {"xterm", "click"},
      {"debian-xterm", "click"},
      {"debian-uxterm", "click"},
      {"org.gnome.Terminal", "click"},
      {"org.gnome.Console", "click"},
      {"org.kde.konsole", "click"},
      {"Alacritty", "click"},
      {"code", "click"},
      {"emacs", "click"},
      {"gvim", "click"},
      {"gnome-control-center", "blocked"},
      {"org.gnome.Settings", "blocked"},
      {"org.keepassxc.KeePassXC", "blocked"},
      {"org.gnome.seahorse.Application", "blocked"},
      {"polkit-gnome-authentication-agent-1", "blocked"},
      {"obconf", "blocked"},
      {"Pinentry-gtk-2", "blocked"},
      {"Gcr-prompter", "blocked"},
      // Names the backend reads besides identifiers: classes and programs.
      {"Sakura", "click"},
      {"URxvt", "click"},
      {"x-terminal-emulator", "click"},
      {"jetbrains-pycharm-ce", "click"},
      {"Lxtask", "blocked"},
      {"SshAskpass", "blocked"},
      {"x11-ssh-askpass", "blocked"},
      {"polkit-mate-authentication-agent-1", "blocked"},
      {"cinnamon-settings.py", "blocked"},
      {"xfce-display-settings", "blocked"},
      {"gnome-system-monitor-kde", "blocked"},
      {"org.gnome.TextEditor", std::nullopt},
      {"Scratchpad", std::nullopt},
      {"com.apple.Notes", std::nullopt},
      {"", std::nullopt},
      {"xterm ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LinuxDesktopPolicy::tier(c.id), c.tier) << c.id;
}

TEST(LinuxDesktopPolicyBlockedKey, Table) {
  // Both Alt+Tab and Alt+Escape are refused here, while the same keys with Control or alone pass.
  expectKeys(
      {
          {"a", {"command"}, true},
          {"c", {"shift", "command"}, true},
          {"f1", {"control", "option"}, true},
          {"backspace", {"control", "option"}, true},
          {"tab", {"option"}, true},
          {"escape", {"option"}, true},
          {"escape", {"option", "shift"}, true},
          // Alt with a function key works the window, Control switches workspaces.
          {"f4", {"option"}, true},
          {"f10", {"option", "shift"}, true},
          {"f2", {"control"}, true},
          {"f5", {"shift"}, false},
          {"f5", {}, false},
          {"c", {"control"}, false},
          {"tab", {"control"}, false},
          {"tab", {}, false},
          {"a", {}, false},
          // The window menu and launchers.
          {"space", {"option"}, true},
          {"space", {"shift"}, false},
          // Menus and task managers on Control+Escape, with Shift or not.
          {"escape", {"control"}, true},
          {"escape", {"control", "shift"}, true},
          {"escape", {}, false},
          // Moving the window to another desktop; i3's focus.
          {"right", {"shift", "option"}, true},
          {"left", {"option"}, true},
          {"left", {"shift"}, false},
          {"left", {"shift", "control"}, false},
          // xfwm4: raising, lowering, deleting a workspace.
          {"pageUp", {"option", "shift"}, true},
          {"pageDown", {"shift", "option"}, true},
          {"pageUp", {"option"}, false},
          {"forwardDelete", {"option"}, true},
          {"delete", {"option"}, false},
          // i3 with Alt: Shift only where i3 binds it.
          {"return", {"option"}, true},
          {"7", {"option"}, true},
          {"7", {"option", "shift"}, true},
          {";", {"option"}, true},
          {"f", {"option"}, true},
          {"q", {"option"}, false},
          {"q", {"option", "shift"}, true},
          {"e", {"option", "shift"}, true},
          {"b", {"option"}, false},
          {"-", {"option"}, false},
          {"return", {"control"}, false},
          {"z", {"control", "shift"}, false},
      },
      // A desktop that cannot be told holds to every desktop's bindings.
      [](const std::string& key, const std::vector<std::string>& modifiers) {
        return LinuxDesktopPolicy::blockedKey(key, modifiers, {});
      });
}

// The chords of the X server and the session hold on every desktop; the
// others only where the desktop that binds them runs, or where the running
// desktop cannot be told (nothing read, or a name not known: fail closed).
TEST(LinuxDesktopPolicyBlockedKey, DesktopRowsHoldOnlyWhereTheirDesktopRuns) {
  // One row: the desktop's names, a chord, and whether it must be refused there.
  struct Case {
    std::vector<std::string> desktop;  // as the platform names it
    std::string key;
    std::vector<std::string> modifiers;
    bool blocked;
  };
  // A desktop may be reported under several names, as with the two given for xfce.
  const std::vector<std::string> openbox = {"Openbox"};
  const std::vector<std::string> i3 = {"i3"};
  const std::vector<std::string> xfce = {"XFCE", "Xfwm4"};
  const std::vector<std::string> sway = {"sway"};
  // Pairing a known name with an unknown one, as in {"Openbox", "SomethingElse"}, counts as a
  // desktop that cannot be told. So Alt+Left is refused there, though on openbox alone it passes.
  const std::vector<Case> cases = {
      // Browser back and forward: only i3 binds Alt+arrows.
      {openbox, "left", {"option"}, false},
      {openbox, "right", {"option"}, false},
      {xfce, "left", {"option"}, false},
      {sway, "left", {"option"}, false},
      {i3, "left", {"option"}, true},
      {{}, "left", {"option"}, true},
      {{"Compiz"}, "left", {"option"}, true},
      {{"Openbox", "SomethingElse"}, "left", {"option"}, true},
      // openbox sends the window to another desktop on Shift+Alt+arrows.
      {openbox, "left", {"option", "shift"}, true},
      {{"LXDE", "Openbox"}, "up", {"shift", "option"}, true},
      {i3, "left", {"option", "shift"}, true},
      {xfce, "left", {"option", "shift"}, false},
      // The X server and the session, whatever runs.
      {openbox, "f1", {"control", "option"}, true},
      {openbox, "delete", {"control", "option"}, true},
      {openbox, "forwardDelete", {"control", "option"}, true},
      {sway, "backspace", {"control", "option"}, true},
      {i3, "a", {"command"}, true},
      {sway, "return", {"command"}, true},
      {openbox, "tab", {"option"}, true},
      {xfce, "escape", {"option"}, true},
      // Alt with a function key and the window menu: not i3's, not sway's.
      {openbox, "f4", {"option"}, true},
      {{"GNOME Shell"}, "space", {"option"}, true},
      {i3, "f4", {"option"}, false},
      {sway, "space", {"option"}, false},
      // i3 with Alt as its modifier.
      {i3, "return", {"option"}, true},
      {i3, "q", {"option", "shift"}, true},
      {openbox, "return", {"option"}, false},
      {openbox, "d", {"option"}, false},
      {xfce, "7", {"option"}, false},
      // xfwm4's own rows, and its Control+F-keys.
      {xfce, "pageUp", {"option", "shift"}, true},
      {xfce, "forwardDelete", {"option"}, true},
      {xfce, "f2", {"control"}, true},
      {openbox, "forwardDelete", {"option"}, false},
      {openbox, "f2", {"control"}, false},
      {{"KDE", "KWin"}, "f2", {"control"}, true},
      {{"KDE", "KWin"}, "escape", {"control"}, true},
      {openbox, "escape", {"control"}, false},
      // Letter case and Cinnamon's window manager name.
      {{"MUTTER (MUFFIN)"}, "f7", {"option"}, true},
      {{"x-cinnamon"}, "escape", {"control"}, true},
  };
  for (const Case& c : cases) {
    // The failure label joins desktop names with ":" and modifiers with "+", e.g.
    // "i3:option+left".
    std::string named;
    for (const auto& d : c.desktop) named += d + ":";
    for (const auto& m : c.modifiers) named += m + "+";
    EXPECT_EQ(LinuxDesktopPolicy::blockedKey(c.key, c.modifiers, c.desktop), c.blocked)
        << named << c.key;
  }
}

}  // namespace
