#include <algorithm>
#include <optional>
#include <utility>
#include <unordered_set>

#include "policy/app_policy.h"
#include "text/identifier_case.h"

// Every name an application goes by on a Linux desktop, compared lower-cased: GTK
// application ids, KDE desktop files, desktop entry IDs, WM_CLASS instances
// and classes, and program names (the executable, argv[0], an interpreter's
// script). An application is listed under each form it reports across
// versions and distributions (Debian's xterm, for one, is found through its
// desktop entry "debian-xterm", its class "XTerm" and its program "xterm").

namespace {

// Settings panels and system administration tools, system monitors,
// password and key stores, authentication agents and passphrase prompts,
// and the desktop shells that draw such prompts themselves.
const std::unordered_set<std::string>& blockedIds() {
  // clang-format off
  static const std::unordered_set<std::string> set = {
      // GNOME settings
      "gnome-control-center", "org.gnome.settings", "org.gnome.controlcenter",
      "org.gnome.tweaks", "gnome-tweaks", "gnome-tweak-tool", "ca.desrt.dconf-editor",
      "dconf-editor", "gnome-shell", "org.gnome.shell.extensions", "gnome-extensions-app",
      "org.gnome.extensions", "gnome-initial-setup", "org.gnome.onlineaccounts",
      // KDE settings
      "systemsettings", "systemsettings5", "org.kde.systemsettings", "kcmshell5", "kcmshell6",
      "kdesystemsettings", "plasma-open-settings", "org.kde.plasma.settings.open",
      "keditfiletype5", "org.kde.keditfiletype", "plasmashell", "org.kde.plasmashell",
      // Xfce settings
      "xfce4-settings-manager", "org.xfce.settings.manager", "xfce-settings-manager",
      "xfce4-settings-editor", "org.xfce.xfce4-settings-editor", "xfce4-color-settings", "xfce4-appearance-settings",
      "xfce-ui-settings", "xfce4-display-settings", "xfce-display-settings",
      "xfce4-keyboard-settings", "xfce-keyboard-settings", "xfce4-mouse-settings",
      "xfce-mouse-settings", "xfce4-accessibility-settings", "xfce4-mime-settings",
      "xfce4-session-settings", "xfce-session-settings", "xfce4-power-manager-settings",
      "xfwm4-settings", "xfce-wm-settings", "xfwm4-tweaks-settings", "xfce-wmtweaks-settings",
      "xfwm4-workspace-settings", "xfce-workspaces-settings", "xfdesktop-settings",
      "xfce-backdrop-settings", "xfce4-notifyd-config", "xfce4-panel",
      // LXQt and LXDE settings
      "lxqt-config", "lxqt-config-appearance", "lxqt-config-input", "lxqt-config-monitor",
      "lxqt-config-session", "lxqt-config-powermanagement", "lxqt-config-notificationd",
      "lxqt-config-globalkeyshortcuts", "lxqt-config-brightness", "lxqt-config-locale",
      "lxqt-config-file-associations", "lxqt-admin-user", "lxqt-admin-time", "obconf",
      "obconf-qt", "lxappearance", "lxinput", "lxrandr", "lxsession-edit",
      "lxsession-default-apps",
      // MATE settings
      "mate-control-center", "matecc", "mate-appearance-properties", "mate-at-properties",
      "mate-default-applications-properties", "mate-display-properties",
      "mate-keybinding-properties", "mate-keyboard-properties", "mate-mouse-properties",
      "mate-network-properties", "mate-window-properties", "mate-about-me",
      "mate-power-preferences", "mate-time-admin", "mate-keybinding", "mate-keyboard",
      "mate-settings-mouse", "mate-theme-installer",
      "mate-screensaver-preferences",
      // Cinnamon settings (a Python program: its script names it)
      "cinnamon-settings", "cinnamon-settings.py", "cinnamon-settings-users",
      "cinnamon-control-center", "cinnamon",
      // system administration: software, disks, network, firewall, printers
      "synaptic", "synaptic-pkexec", "org.gnome.software", "gnome-software", "plasma-discover", "org.kde.discover",
      "gdebi-gtk", "software-properties-gtk", "software-properties-qt", "nm-connection-editor",
      "nm-applet", "gnome-disks", "org.gnome.diskutility", "gparted", "gpartedbin",
      "blueman-manager", "blueman-adapters", "system-config-printer", "system-config-printer.py",
      "system-config-printer-applet", "gufw", "gufw-pkexec", "gufw.py",
      "firewall-config", "timeshift-gtk", "users-admin",
      // automation
      "autokey-gtk", "autokey-qt", "autokey",
      // system monitors
      "gnome-system-monitor", "org.gnome.systemmonitor", "gnome-system-monitor-kde",
      "org.kde.plasma-systemmonitor", "plasma-systemmonitor", "org.kde.ksysguard", "ksysguard",
      "xfce4-taskmanager", "org.xfce.taskmanager", "lxtask", "qps", "mate-system-monitor",
      "org.gnome.usage", "gnome-usage", "htop", "btop", "stacer",
      "io.missioncenter.missioncenter", "missioncenter", "net.nokyan.resources",
      // password and key stores
      "seahorse", "org.gnome.seahorse.application", "org.keepassxc.keepassxc", "keepassxc",
      "keepass2", "keepass.exe", "1password", "bitwarden", "enpass", "keeweb",
      "org.kde.kwalletmanager5", "org.kde.kwalletmanager", "kwalletmanager5",
      "kwalletmanager", "kwalletd5", "kwalletd6", "org.gnome.world.secrets", "secrets",
      "gnome-passwordsafe", "org.gnome.passwordsafe", "com.belmoussaoui.authenticator",
      "gnome-keyring-daemon", "pageant",
      // authentication agents and passphrase prompts
      "polkit-gnome-authentication-agent-1", "org.kde.polkit-kde-authentication-agent-1",
      "polkit-kde-authentication-agent-1", "polkit-kde-manager", "lxpolkit", "mate-polkit",
      "polkit-mate-authentication-agent-1", "xfce-polkit", "lxqt-policykit-agent",
      "lxqt-policykit", "polkit-efl-authentication-agent-1", "gcr-prompter",
      "org.gnome.keyring.systemprompter", "org.gnome.keyring.privateprompter", "pinentry",
      "pinentry-gtk", "pinentry-gtk-2", "pinentry-gtk2", "pinentry-gnome3", "pinentry-qt",
      "pinentry-qt5", "pinentry-fltk", "pinentry-x2go", "pinentry-tqt", "ssh-askpass",
      "x11-ssh-askpass", "sshaskpass", "gnome-ssh-askpass", "ssh-askpass-gnome",
      "ksshaskpass", "org.kde.ksshaskpass", "lxqt-openssh-askpass", "ssh-askpass-fullscreen",
      "lxqt-sudo", "lxsudo", "lxsu", "gksu", "gksudo", "kdesu", "kdesudo", "ktsuss",
  };
  // clang-format on
  return set;
}

// Terminals, code editors and IDEs.
const std::unordered_set<std::string>& clickIds() {
  // clang-format off
  static const std::unordered_set<std::string> set = {
      // terminals of the desktops
      "xterm", "uxterm", "debian-xterm", "debian-uxterm", "x-terminal-emulator", "koi8rxterm",
      "lxterm", "org.gnome.terminal", "gnome-terminal", "gnome-terminal-server",
      "gnome-terminal.wrapper", "gnome-terminal-preferences", "org.gnome.console", "kgx", "org.gnome.ptyxis", "ptyxis",
      "org.kde.konsole", "konsole", "xfce4-terminal", "org.xfce.terminal", "lxterminal",
      "qterminal", "qterminal-drop", "mate-terminal",
      "io.elementary.terminal", "deepin-terminal",
      // other terminals
      "terminator", "com.gexperts.tilix", "tilix", "kitty", "alacritty",
      "org.alacritty.alacritty", "org.wezfurlong.wezterm", "wezterm", "wezterm-gui", "foot",
      "footclient", "urxvt", "urxvtc", "urxvtd", "rxvt", "rxvt-unicode", "rxvt-xpm",
      "rxvt-xterm", "terminology", "guake", "org.kde.yakuake", "yakuake", "tilda", "sakura",
      "st", "stterm", "st-256color", "roxterm", "cool-retro-term", "zutty", "mlterm", "putty",
      "pterm", "eterm", "aterm", "kterm", "lilyterm", "termit", "ghostty", "warp-terminal",
      "dev.warp.warp", "tabby", "hyper", "rio", "contour", "org.contourterminal.contour",
      "com.raggesilver.blackbox", "blackbox", "extraterm", "cosmic-term",
      // code editors and IDEs
      "code", "code-oss", "codium", "vscodium", "com.visualstudio.code",
      "com.vscodium.codium", "code-url-handler", "cursor", "zed", "zeditor", "dev.zed.zed",
      "sublime_text", "subl", "com.sublimetext.three", "atom", "emacs", "emacsclient",
      "emacs-gtk", "emacs-lucid", "emacs-nox", "gvim", "vim.gtk3", "vim.gtk", "vim.athena",
      "nvim-qt", "neovide", "geany", "org.geany.geany", "kate", "org.kde.kate", "kdevelop",
      "org.kde.kdevelop", "gnome-builder", "org.gnome.builder", "qtcreator",
      "org.qt-project.qtcreator", "codeblocks", "eclipse", "netbeans", "lite-xl", "lapce",
      "spyder", "thonny", "idle", "idle3", "jetbrains-idea", "jetbrains-idea-ce",
      "jetbrains-pycharm", "jetbrains-pycharm-ce", "jetbrains-clion", "jetbrains-goland",
      "jetbrains-webstorm", "jetbrains-rider", "jetbrains-phpstorm", "jetbrains-rubymine",
      "jetbrains-studio", "android-studio",
  };
  // clang-format on
  return set;
}

// A chord the desktop keeps for itself: these modifiers (further ones may
// be held too) with one of these keys, or with any key when none are named;
// kept by the desktops named, or by every one when none are.
struct Chord {
  std::vector<std::string> modifiers;
  std::vector<std::string> keys;
  std::vector<std::string> desktops;
};

// The desktops whose default bindings the rows below name; the window
// manager each runs is counted as that desktop.
const std::vector<std::string> kAltMenuDesktops = {"openbox", "lxde", "lxqt", "xfce",
                                                   "mate",    "cinnamon", "gnome", "kde"};

// The default global bindings of the common Linux window managers and
// desktops (openbox, Xfce, LXDE, LXQt, MATE, Cinnamon, KDE, GNOME, i3), as
// far as the key names reach; "option" is Alt, "command" Super. The first
// three rows belong to the X server and the session, whatever desktop runs;
// the others to the desktops they name.
const std::vector<Chord>& desktopChords() {
  // clang-format off
  static const std::vector<Chord> chords = {
      // The shell's Super key, everywhere.
      {{"command"}, {}, {}},
      // Control+Alt: console switching, killing the X server, logout,
      // locking, workspaces, terminals.
      {{"control", "option"}, {}, {}},
      // Switching windows.
      {{"option"}, {"tab", "escape"}, {}},
      // The window menu (openbox, xfwm4, marco, muffin, mutter), KRunner.
      {{"option"}, {"space"}, kAltMenuDesktops},
      // The application menu (Xfce, LXDE), system activity (KDE), the task
      // manager (Control+Shift+Escape).
      {{"control"}, {"escape"}, {"xfce", "lxde", "lxqt", "kde", "mate", "cinnamon"}},
      // Sending the window to another desktop (openbox, LXDE: Shift+Alt+arrows).
      {{"option", "shift"}, {"left", "right", "up", "down"}, {"openbox", "lxde", "lxqt"}},
      // Focus and moves of i3.
      {{"option"}, {"left", "right", "up", "down"}, {"i3"}},
      // Raising and lowering the window, deleting a workspace (xfwm4).
      {{"option", "shift"}, {"pageUp", "pageDown"}, {"xfce"}},
      {{"option"}, {"forwardDelete"}, {"xfce"}},
      // i3 with Alt as its modifier: a terminal, the launcher, focus,
      // splits, layouts, fullscreen, resizing, workspaces.
      {{"option"}, {"return", "a", "d", "e", "f", "h", "j", "k", "l", "r", "s", "v", "w", ";",
                    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"i3"}},
      // i3: closing the window, reloading, restarting and leaving i3.
      {{"option", "shift"}, {"q", "c", "r", "e"}, {"i3"}},
      // Alt with a function key: the window menu, the run dialog, closing,
      // moving, resizing, minimising and maximising the window (metacity,
      // mutter, xfwm4, marco, muffin, openbox, KDE).
      {{"option"}, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"},
       kAltMenuDesktops},
      // Control with a function key: switching workspaces (xfwm4, KDE).
      {{"control"}, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"},
       {"xfce", "kde"}},
  };
  // clang-format on
  return chords;
}

// The desktop a name stands for, lower-cased: window managers by their
// _NET_WM_NAME, desktops by their XDG_CURRENT_DESKTOP entry. sway's own
// bindings are read from its configuration, so it adds no rows.
std::optional<std::string> desktopOf(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"openbox", "openbox"},    {"lxde", "lxde"},          {"lxqt", "lxqt"},
      {"xfwm4", "xfce"},         {"xfce", "xfce"},          {"marco", "mate"},
      {"mate", "mate"},          {"mutter (muffin)", "cinnamon"}, {"muffin", "cinnamon"},
      {"cinnamon", "cinnamon"},  {"x-cinnamon", "cinnamon"}, {"kwin", "kde"},
      {"kde", "kde"},            {"gnome shell", "gnome"},  {"mutter", "gnome"},
      {"metacity", "gnome"},     {"gnome", "gnome"},        {"gnome-classic", "gnome"},
      {"gnome-flashback", "gnome"}, {"ubuntu", "gnome"},    {"i3", "i3"},
      {"sway", "sway"},
  };
  const std::string lowered = lowerCaseIdentifier(name);
  for (const auto& [known, desktop] : names)
    if (lowered == known) return desktop;
  return std::nullopt;
}

// The desktops that run, or empty when that cannot be told: no name read,
// or a name this table does not know (whose bindings it cannot tell).
std::optional<std::vector<std::string>> runningDesktops(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  std::vector<std::string> desktops;
  for (const std::string& name : names) {
    std::optional<std::string> desktop = desktopOf(name);
    if (!desktop) return std::nullopt;
    desktops.push_back(*desktop);
  }
  return desktops;
}

bool appliesTo(const Chord& chord, const std::optional<std::vector<std::string>>& running) {
  if (chord.desktops.empty() || !running) return true;
  return std::any_of(running->begin(), running->end(), [&](const std::string& d) {
    return std::find(chord.desktops.begin(), chord.desktops.end(), d) != chord.desktops.end();
  });
}

bool holds(const Chord& chord, const std::string& key, const std::vector<std::string>& modifiers) {
  for (const std::string& m : chord.modifiers)
    if (std::find(modifiers.begin(), modifiers.end(), m) == modifiers.end()) return false;
  return chord.keys.empty() ||
         std::find(chord.keys.begin(), chord.keys.end(), key) != chord.keys.end();
}

}  // namespace

namespace LinuxDesktopPolicy {

std::optional<std::string> tier(const std::string& bundleId) {
  const std::string id = lowerCaseIdentifier(bundleId);
  if (blockedIds().contains(id)) return "blocked";
  if (clickIds().contains(id)) return "click";
  return std::nullopt;
}

bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers,
                const std::vector<std::string>& desktopNames) {
  const std::optional<std::vector<std::string>> running = runningDesktops(desktopNames);
  const auto& chords = desktopChords();
  return std::any_of(chords.begin(), chords.end(), [&](const Chord& c) {
    return appliesTo(c, running) && holds(c, key, modifiers);
  });
}

}  // namespace LinuxDesktopPolicy
