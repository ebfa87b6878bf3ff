#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 32-bit pixels, one word each, channels in the word's four bytes (as
// pixman's a8r8g8b8 and x8r8g8b8).
struct WordImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;
};

// How many source pixels along one axis to average into one before a
// bilinear scale to `target`: the whole part of the factor, so that what is
// left is below 2 and bilinear sampling still reaches every pixel. 1 when no
// shrinking is needed.
int boxFactor(int source, int target);

// Averages each kx x ky block of `pixels` (rows `stride` words apart) into
// one pixel, per channel, rounded to nearest. Blocks at the right and bottom
// edges that the size does not fill average only the pixels they hold, so
// the result is ceil(width / kx) x ceil(height / ky) and maps back onto the
// source by a plain factor of kx, ky.
WordImage boxShrink(const uint32_t* pixels, int width, int height, size_t stride, int kx, int ky);
