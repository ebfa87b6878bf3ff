#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Standard base64 with padding and without line breaks.
std::string base64(const std::vector<uint8_t>& bytes);
