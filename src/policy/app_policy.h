#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// What the helper will ever do to an application, whatever the host asks,
// and which key chords it never sends.
namespace AppPolicy {

// Never acted on, never approvable (lower case).
const std::unordered_set<std::string>& blocked();
// Left clicks and scrolls only (lower case).
const std::unordered_set<std::string>& clickOnly();

// "blocked", "click" or "full"; any capitalisation of an identifier matches.
std::string tier(const std::string& bundleId);
// Whether a click with that button (absent = any, left) may be posted.
bool clickAllowed(const std::string& bundleId, const std::optional<std::string>& button);
// The same decision for an application of that tier: only the full tier
// takes buttons other than the left one.
bool buttonAllowed(const std::string& tier, const std::optional<std::string>& button);
// Whether the chord is a system-level one that must not be sent.
bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers);

}  // namespace AppPolicy

// Any Linux desktop's own entries (whatever its display protocol: the same
// applications, programs and shell chords), consulted there in addition to
// the built-in ones above, never instead of them.
namespace LinuxDesktopPolicy {

// The Linux identifier's tier ("blocked", "click"), or empty when the
// built-in tiers alone decide.
std::optional<std::string> tier(const std::string& bundleId);
// Chords that belong to the Linux desktop shell or the system: those of
// the X server and the session always, the default bindings of a desktop
// only where it runs. `desktopNames` are the names the running desktop goes
// by (Platform::desktopNames); when they are empty or one is not known,
// every desktop's bindings count.
bool blockedKey(const std::string& key, const std::vector<std::string>& modifiers,
                const std::vector<std::string>& desktopNames);

}  // namespace LinuxDesktopPolicy
