/*
 * Copies a canvas image onto an output image with pixman, scaling it when the two sizes differ.
 * The canvas then gets a transform mapping output pixels to canvas pixels, a filter chosen by how
 * strongly it shrinks, and padded edges, before one SRC composite fills the whole output. The
 * transform, filter and repeat mode stay set on the canvas afterwards.
 */
#include "platform/x11/x11_scale.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Downscaling by more than this needs every source pixel to count, which
// bilinear sampling does not do; below it bilinear is sharp and fast.
constexpr double kBilinearLimit = 1.5;

void setScaleFilter(pixman_image_t* image, double sx, double sy) {
  if (sx <= kBilinearLimit && sy <= kBilinearLimit) {
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    return;
  }
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
      PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
  if (!params) {
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    return;
  }
  pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  std::free(params);
}

}  // namespace

void scaleCanvas(pixman_image_t* canvas, pixman_image_t* output) {
  int dw = pixman_image_get_width(canvas), dh = pixman_image_get_height(canvas);
  int width = pixman_image_get_width(output), height = pixman_image_get_height(output);
  if (dw != width || dh != height) {
    // The ratios are canvas pixels per output pixel, because pixman's transform maps destination
    // to source. For example, a 3000-wide canvas drawn into a 1000-wide output gives sx = 3, which
    // exceeds kBilinearLimit and selects the convolution filter.
    double sx = static_cast<double>(dw) / width, sy = static_cast<double>(dh) / height;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(canvas, &t);
    setScaleFilter(canvas, sx, sy);
    pixman_image_set_repeat(canvas, PIXMAN_REPEAT_PAD);
  }
  pixman_image_composite32(PIXMAN_OP_SRC, canvas, nullptr, output, 0, 0, 0, 0, 0, 0, width, height);
}
