#include <algorithm>
#include <unordered_set>

#include "policy/app_policy.h"
#include "policy/identifier_case.h"

// Identifiers as the X11 backend derives them: _GTK_APPLICATION_ID, else
// _KDE_NET_WM_DESKTOP_FILE, else the desktop entry whose StartupWMClass is
// the WM_CLASS class, else that class itself; compared lower-cased. An
// application is listed under each form it reports across versions and
// distributions (Debian's xterm, for one, is found through its desktop
// entry "debian-xterm", uxterm through "debian-uxterm", and openbox's
// settings panel by its WM_CLASS class "Obconf").

namespace {

// Settings panels, system monitors, password and key stores, authentication
// agents.
const std::unordered_set<std::string>& blockedIds() {
  static const std::unordered_set<std::string> set = {
      // settings
      "gnome-control-center",
      "org.gnome.settings",
      "org.gnome.controlcenter",
      "systemsettings",
      "systemsettings5",
      "org.kde.systemsettings",
      "xfce4-settings-manager",
      "org.xfce.settings.manager",
      "obconf",
      "org.gnome.tweaks",
      "gnome-tweaks",
      "ca.desrt.dconf-editor",
      "dconf-editor",
      // system monitors
      "gnome-system-monitor",
      "org.gnome.systemmonitor",
      "org.kde.plasma-systemmonitor",
      "plasma-systemmonitor",
      "org.kde.ksysguard",
      "ksysguard",
      "xfce4-taskmanager",
      "org.xfce.taskmanager",
      // password and key stores
      "seahorse",
      "org.gnome.seahorse.application",
      "org.keepassxc.keepassxc",
      "keepassxc",
      "1password",
      "bitwarden",
      "org.kde.kwalletmanager5",
      "org.kde.kwalletmanager",
      "kwalletmanager5",
      "org.gnome.world.secrets",
      // authentication agents and passphrase prompts
      "polkit-gnome-authentication-agent-1",
      "org.kde.polkit-kde-authentication-agent-1",
      "polkit-kde-authentication-agent-1",
      "lxpolkit",
      "mate-polkit",
      "gcr-prompter",
      "org.gnome.keyring.systemprompter",
      "pinentry",
      "pinentry-gtk",
      "pinentry-gtk-2",
      "pinentry-gnome3",
      "pinentry-qt",
      "ssh-askpass",
      "x11-ssh-askpass",
  };
  return set;
}

// Terminals and code editors.
const std::unordered_set<std::string>& clickIds() {
  static const std::unordered_set<std::string> set = {
      // terminals
      "xterm",
      "uxterm",
      "debian-xterm",
      "debian-uxterm",
      "org.gnome.terminal",
      "gnome-terminal",
      "gnome-terminal-server",
      "org.gnome.console",
      "kgx",
      "org.gnome.ptyxis",
      "org.kde.konsole",
      "konsole",
      "xfce4-terminal",
      "org.xfce.terminal",
      "terminator",
      "com.gexperts.tilix",
      "tilix",
      "kitty",
      "alacritty",
      "org.alacritty.alacritty",
      "org.wezfurlong.wezterm",
      "foot",
      "footclient",
      "lxterminal",
      "qterminal",
      "mate-terminal",
      "urxvt",
      "rxvt",
      "terminology",
      "guake",
      "org.kde.yakuake",
      "tilda",
      // code editors
      "code",
      "code-oss",
      "codium",
      "code-url-handler",
      "cursor",
      "emacs",
      "emacsclient",
      "gvim",
      "sublime_text",
  };
  return set;
}

// A chord the desktop keeps for itself: these modifiers (further ones may
// be held too) with one of these keys, or with any key when none are named.
struct Chord {
  std::vector<std::string> modifiers;
  std::vector<std::string> keys;
};

// The default global bindings of the common X11 window managers and
// desktops (openbox, Xfce, LXDE, LXQt, MATE, Cinnamon, KDE, GNOME, i3), as
// far as the key names reach; "option" is Alt, "command" Super.
const std::vector<Chord>& desktopChords() {
  static const std::vector<Chord> chords = {
      // The shell's Super key, everywhere.
      {{"command"}, {}},
      // Control+Alt: console switching, killing the X server, logout,
      // locking, workspaces, terminals.
      {{"control", "option"}, {}},
      // Switching windows.
      {{"option"}, {"tab", "escape"}},
      // The window menu (openbox, xfwm4, marco, muffin, mutter), KRunner.
      {{"option"}, {"space"}},
      // The application menu (Xfce, LXDE), system activity (KDE), the task
      // manager (Control+Shift+Escape).
      {{"control"}, {"escape"}},
      // Sending the window to another desktop (openbox, LXDE: Shift+Alt+arrows);
      // focus and moves of i3.
      {{"option"}, {"left", "right", "up", "down"}},
      // Raising and lowering the window, deleting a workspace (xfwm4).
      {{"option", "shift"}, {"pageUp", "pageDown"}},
      {{"option"}, {"forwardDelete"}},
      // i3 with Alt as its modifier: a terminal, the launcher, focus,
      // splits, layouts, fullscreen, resizing, workspaces.
      {{"option"}, {"return", "a", "d", "e", "f", "h", "j", "k", "l", "r", "s", "v", "w", ";",
                    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      // i3: closing the window, reloading, restarting and leaving i3.
      {{"option", "shift"}, {"q", "c", "r", "e"}},
  };
  return chords;
}

bool holds(const Chord& chord, const std::string& key, const std::vector<std::string>& modifiers) {
  for (const std::string& m : chord.modifiers)
    if (std::find(modifiers.begin(), modifiers.end(), m) == modifiers.end()) return false;
  return chord.keys.empty() || std::find(chord.keys.begin(), chord.keys.end(), key) != chord.keys.end();
}

}  // namespace

namespace X11Policy {

std::optional<std::string> tier(const std::string& bundleId) {
  const std::string id = lowerCaseIdentifier(bundleId);
  if (blockedIds().contains(id)) return "blocked";
  if (clickIds().contains(id)) return "click";
  return std::nullopt;
}

bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers) {
  const auto& chords = desktopChords();
  return std::any_of(chords.begin(), chords.end(),
                     [&](const Chord& c) { return holds(c, key, modifiers); });
}

}  // namespace X11Policy
