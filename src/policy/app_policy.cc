/*
 * Sorts an application identifier into one of three tiers, using two fixed lower-case sets and two
 * prefixes, and decides which mouse buttons each tier may use. clickAllowed is tier followed by
 * buttonAllowed.
 */
#include "policy/app_policy.h"

#include "text/identifier_case.h"

namespace AppPolicy {

const std::unordered_set<std::string>& blocked() {
  // Built once, on first use, and shared by every later call.
  static const std::unordered_set<std::string> set = {
      "local.vesk.desktop",       "com.apple.systempreferences",
      "com.apple.keychainaccess", "com.apple.passwords",
      "com.apple.scripteditor2",  "com.apple.automator",
      "com.apple.shortcuts",      "com.apple.activitymonitor",
      "com.1password.1password",  "com.agilebits.onepassword7",
      "com.bitwarden.desktop",    "me.proton.pass.electron",
      "me.proton.authenticator",  "com.openai.chat",
      "com.openai.codex",
  };
  return set;
}

const std::unordered_set<std::string>& clickOnly() {
  static const std::unordered_set<std::string> set = {
      "com.apple.terminal",
      "com.googlecode.iterm2",
      "dev.warp.warp-stable",
      "com.mitchellh.ghostty",
      "net.kovidgoyal.kitty",
      "org.alacritty",
      "com.github.wez.wezterm",
      "com.apple.dt.xcode",
      "com.microsoft.vscode",
      "dev.zed.zed",
      "com.todesktop.230313mzl4w4u92",
  };
  return set;
}

std::string tier(const std::string& bundleId) {
  const std::string id = lowerCaseIdentifier(bundleId);
  // Blocked wins over click-only. The prefixes match any identifier that starts with them, such as
  // "com.t3" followed by anything.
  if (blocked().contains(id) || id.starts_with("com.t3") || id.starts_with("dev.t3")) {
    return "blocked";
  }
  if (clickOnly().contains(id)) return "click";
  return "full";
}

bool clickAllowed(const std::string& bundleId, const std::optional<std::string>& button) {
  return buttonAllowed(tier(bundleId), button);
}

bool buttonAllowed(const std::string& tier, const std::optional<std::string>& button) {
  if (tier == "full") return true;
  // An absent button counts as a left click, so it passes every tier that reaches this line.
  if (!button) return true;
  return *button == "left";
}

}  // namespace AppPolicy
