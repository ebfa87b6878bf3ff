/*
 * Matches a key name and its modifier names against fixed chord rules. The modifiers are gathered
 * into a set first, so order and repeats do not matter, and names match only as exact strings.
 */
#include <algorithm>
#include <set>

#include "policy/app_policy.h"

namespace {

using Names = std::set<std::string>;

bool hasAll(const Names& modifiers, const std::vector<std::string>& list) {
  return std::all_of(list.begin(), list.end(),
                     [&](const std::string& m) { return modifiers.contains(m); });
}

bool hasAny(const Names& modifiers, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& m) { return modifiers.contains(m); });
}

bool isOneOf(const std::string& key, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

}  // namespace

namespace AppPolicy {

// Each rule covers a system-level binding of the default desktop: search,
// input sources, the application switcher, desktops and overviews, force
// quit, the Dock, locking, logging out and the screenshot shortcuts.
bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers) {
  static const std::vector<std::string> chordModifiers = {"command", "control", "option"};
  static const std::vector<std::string> controlNavigation = {"space", "up", "down", "left",
                                                             "right"};
  static const std::vector<std::string> commandOption = {"command", "option"};
  static const std::vector<std::string> commandOptionKeys = {"escape", "d"};
  static const std::vector<std::string> commandShift = {"command", "shift"};
  static const std::vector<std::string> screenshotDigits = {"3", "4", "5", "6"};

  const Names set(modifiers.begin(), modifiers.end());
  // Example: key "space" with just "control" is refused here, before the control-navigation rule
  // would be reached.
  if (key == "space" && hasAny(set, chordModifiers)) return true;
  // Holding all three of command, control and option blocks any key at all.
  if (hasAll(set, chordModifiers)) return true;
  if (key == "tab" && set.contains("command")) return true;
  // Control alone with space or an arrow key is enough to block.
  if (isOneOf(key, controlNavigation) && set.contains("control")) return true;
  if (isOneOf(key, commandOptionKeys) && hasAll(set, commandOption)) return true;
  // Command-Q alone passes; only with control or shift added is it refused.
  if (key == "q" && set.contains("command") && (set.contains("control") || set.contains("shift")))
    return true;
  // Example: "4" with command and shift is refused, and so is "4" with command, shift and option,
  // but "4" with command alone passes.
  if (isOneOf(key, screenshotDigits) && hasAll(set, commandShift)) return true;
  // Any chord that no rule matched is allowed, including one with an empty key.
  return false;
}

}  // namespace AppPolicy
