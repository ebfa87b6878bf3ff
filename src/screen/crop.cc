/*
 * Copies a rectangle out of an image row by row into a new image of the same layout, with frame
 * number zero, once the source is known to hold width*height*4 bytes and the rectangle is known to
 * fit.
 */
#include "screen/crop.h"

#include <cstring>

std::optional<Image> crop(const Image& image, int64_t x, int64_t y, int64_t width, int64_t height) {
  if (image.width < 1 || image.height < 1) return std::nullopt;
  if (image.rgba.size() != static_cast<size_t>(image.width * image.height * 4)) return std::nullopt;
  if (x < 0 || y < 0 || width < 1 || height < 1) return std::nullopt;
  // Subtracting keeps large sizes from overflowing: on a 100-wide image, x=90 fits a width of 10
  // but not 11.
  if (x > image.width - width || y > image.height - height) return std::nullopt;
  Image part;
  part.width = width;
  part.height = height;
  part.layout = image.layout;
  // Unnumbered: no later capture may answer that nothing changed since
  // this part, which it never made.
  part.frame = 0;
  part.rgba.resize(static_cast<size_t>(width * height * 4));
  const size_t row = static_cast<size_t>(width) * 4;
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* from = image.rgba.data() + ((y + r) * image.width + x) * 4;
    std::memcpy(part.rgba.data() + static_cast<size_t>(r) * row, from, row);
  }
  return part;
}
