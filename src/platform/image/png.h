#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

// PNG file bytes of an RGBA image, or empty when it cannot be encoded.
std::optional<std::vector<uint8_t>> encodePngImage(const Image& image);
