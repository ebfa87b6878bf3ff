#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// A made-up screenshot that compresses like a real one: flat panels and
// window backgrounds, rows of anti-aliased glyphs drawn from a small set (as
// text repeats letters), buttons, a gradient wallpaper and one photo-like
// area. Deterministic for a given size.
Image syntheticDesktop(int width, int height);

// The RGBA pixels of a PNG file (8-bit RGB or RGBA), or an empty image.
Image loadPng(const std::string& path);
