#pragma once

// The modifier lists of "press_key" and "click": which names a list may
// hold, and the flags the events carry for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Each name in its canonical spelling ("command", "shift", "option",
// "control"); a name that is no modifier is kept as written, for
// malformedModifiers to refuse.
std::vector<std::string> canonicalModifiers(const std::vector<std::string>& names);

// Whether the list itself is malformed: more than three, one named twice,
// or a name that is not a canonical modifier.
bool malformedModifiers(const std::vector<std::string>& modifiers);

// The event flags of a well-formed list.
uint64_t modifierFlagsOf(const std::vector<std::string>& modifiers);

struct Request;
// Whether the request is a click with modifiers held: it presses keys, so
// it needs what a key press needs.
bool modifiedClick(const Request& request);
