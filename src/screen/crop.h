#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

// The part of an image from (x, y), width x height pixels, in the same
// layout: both layouts hold four bytes a pixel. Empty when the image holds
// no pixels of its own (a reused frame) or the part does not lie inside it.
std::optional<Image> crop(const Image& image, int64_t x, int64_t y, int64_t width, int64_t height);
