#pragma once

#include <pixman.h>

// Draws `canvas` scaled to the whole of `output` (both 32-bit xRGB/ARGB),
// the rows shared between two threads.
// Kept apart from the capture so it can be measured without a display.
void scaleCanvas(pixman_image_t* canvas, pixman_image_t* output);
