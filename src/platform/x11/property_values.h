#pragma once

// Decoders of X property values, as the server hands them over: a format
// (8, 16 or 32 bits per item) and the value's bytes. They trust nothing
// about either, so a hostile client's property cannot make them misread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using PropertyBytes = std::span<const uint8_t>;

// A format-32 value as 32-bit words; empty for any other format. A trailing
// partial word is ignored.
std::vector<uint32_t> propertyWords(uint8_t format, PropertyBytes bytes);

// A format-8 value as bytes; empty for any other format.
std::string propertyText(uint8_t format, PropertyBytes bytes);

// WM_CLASS: the instance and class names, as UTF-8.
struct WmClassNames {
  std::string instance;
  std::string className;
};
WmClassNames wmClassNames(uint8_t format, PropertyBytes bytes);

// _NET_WM_WINDOW_OPACITY as a fraction of fully opaque.
std::optional<double> opacityValue(uint8_t format, PropertyBytes bytes);

// The first word of WM_STATE: 1 normal, 3 iconic, 0 withdrawn.
std::optional<uint32_t> wmStateValue(uint8_t format, PropertyBytes bytes);

// _NET_WM_PID, when it names a possible process.
std::optional<int32_t> netWmPidValue(uint8_t format, PropertyBytes bytes);
