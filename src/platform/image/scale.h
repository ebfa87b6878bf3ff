#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

struct Image;

struct PixmanUnref {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// Draws `canvas` scaled to the whole of `output` (both 32-bit xRGB/ARGB),
// the rows shared between two threads.
// Kept apart from the capture so it can be measured without a display.
void scaleCanvas(pixman_image_t* canvas, pixman_image_t* output);

// The canvas (x8r8g8b8, the display's pixels drawn on black) scaled to a
// width x height image handed over in pixman's own words: what every
// backend's capture ends with. The encoder takes the colour bytes out of
// the words as it filters, so no pass reorders them. Throws PlatformError
// when memory runs out. `storage`, when given, holds the pixels (its pages
// already in place) instead of a fresh allocation.
Image canvasImage(pixman_image_t* canvas, int64_t width, int64_t height,
                  std::vector<uint8_t> storage = {});
