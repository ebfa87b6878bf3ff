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

bool has(const std::vector<std::string>& modifiers, const std::string& name) {
  return std::find(modifiers.begin(), modifiers.end(), name) != modifiers.end();
}

}  // namespace

namespace X11Policy {

std::optional<std::string> tier(const std::string& bundleId) {
  const std::string id = lowerCaseIdentifier(bundleId);
  if (blockedIds().contains(id)) return "blocked";
  if (clickIds().contains(id)) return "click";
  return std::nullopt;
}

// Super belongs to the desktop shell; Control+Alt to the system (console
// switching, killing the X server, logout, workspace moves); Alt+Tab and
// Alt+Escape switch windows.
bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers) {
  if (has(modifiers, "command")) return true;
  if (has(modifiers, "control") && has(modifiers, "option")) return true;
  if (has(modifiers, "option") && (key == "tab" || key == "escape")) return true;
  return false;
}

}  // namespace X11Policy
