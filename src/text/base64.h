#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Standard base64 with padding and without line breaks.
std::string base64(const std::vector<uint8_t>& bytes);

// The length of the base64 text of `size` bytes, and that text written to
// `out`, which must have room for it: for writers that place it straight
// where it is needed.
constexpr size_t base64Size(size_t size) { return (size + 2) / 3 * 4; }
void base64Into(const uint8_t* bytes, size_t size, char* out);
