#include "platform/image/scale.h"

#include <bit>
#include <cstring>
#include <memory>

#include "platform/image/box_shrink.h"
#include "platform/platform.h"

namespace {

// Turns pixman's a8r8g8b8 words into R,G,B,A bytes in memory order. Pixman
// can write that order itself, but its fast scaling paths do not cover it:
// scaling a full-HD screen straight into it takes about seven times as long
// as scaling into a8r8g8b8 and swapping the bytes after.
void argbToRgba(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    std::memcpy(&w, pixels + i * 4, 4);
    if constexpr (std::endian::native == std::endian::little)
      w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
    else
      w = (w << 8) | (w >> 24);
    std::memcpy(pixels + i * 4, &w, 4);
  }
}

}  // namespace

Image canvasImage(pixman_image_t* canvas, int64_t width, int64_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  PixmanImage output{pixman_image_create_bits(
      PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
      reinterpret_cast<uint32_t*>(image.rgba.data()), static_cast<int>(width) * 4)};
  if (!output) throw PlatformError("out of memory for the image");
  scaleCanvas(canvas, output.get());
  argbToRgba(image.rgba.data(), static_cast<size_t>(width) * height);
  return image;
}

// Bilinear sampling reads 2x2 pixels, so beyond a factor of 2 it would skip
// whole rows and columns and alias. Larger factors first average whole k x k
// blocks (pixman's box and convolution filters have no fast path and take
// tens of milliseconds on a 4K display), then bilinear covers the remaining
// factor, which is below 2.
void scaleCanvas(pixman_image_t* canvas, pixman_image_t* output) {
  int dw = pixman_image_get_width(canvas), dh = pixman_image_get_height(canvas);
  int width = pixman_image_get_width(output), height = pixman_image_get_height(output);
  int kx = boxFactor(dw, width), ky = boxFactor(dh, height);
  pixman_image_t* from = canvas;
  WordImage shrunk;
  PixmanImage small;
  if (kx > 1 || ky > 1) {
    size_t stride = static_cast<size_t>(pixman_image_get_stride(canvas)) / 4;
    shrunk = boxShrink(pixman_image_get_data(canvas), dw, dh, stride, kx, ky);
    small.reset(pixman_image_create_bits(pixman_image_get_format(canvas), shrunk.width,
                                         shrunk.height, shrunk.words.data(), shrunk.width * 4));
    if (!small) throw PlatformError("out of memory for the shrunk canvas");
    from = small.get();
  }
  // A shrunk pixel stands for kx x ky display pixels, whole or not.
  if (int64_t{kx} * width != dw || int64_t{ky} * height != dh) {
    double sx = static_cast<double>(dw) / (static_cast<double>(kx) * width);
    double sy = static_cast<double>(dh) / (static_cast<double>(ky) * height);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(from, &t);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
  }
  pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, output, 0, 0, 0, 0, 0, 0, width, height);
}
