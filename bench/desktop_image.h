#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// A made-up screenshot that compresses like a real one: flat panels and
// window backgrounds, rows of anti-aliased glyphs drawn from a small set (as
// text repeats letters), buttons, a gradient wallpaper and one photo-like
// area. Deterministic for a given size.
Image syntheticDesktop(int width, int height);

// A screen filled with a photograph's worth of detail: smooth gradients
// under fine noise, which no filter predicts well. The slow case of every
// encoder.
Image photoLike(int width, int height);

// The RGBA pixels of a PNG file (8-bit RGB or RGBA), or an empty image.
Image loadPng(const std::string& path);
