#include "platform/image/scale.h"

#include <memory>
#include <mutex>

#include "platform/image/box_shrink.h"
#include "platform/image/worker_thread.h"
#include "platform/platform.h"

namespace {

// The scaling of a full-HD canvas takes a millisecond and more; rows of the
// output depend on nothing but the canvas, so two threads share them.
constexpr int kBands = 2;

// How the output samples the source: a plain copy, or bilinear with the
// factor left after any box shrink.
struct Sampling {
  bool scaled = false;
  pixman_transform_t transform;
};

// A view of the same pixels with a sampling of its own: pixman images hold
// state they update while drawing, so each thread draws from its own.
PixmanImage viewOf(pixman_image_t* image, const Sampling* sampling) {
  PixmanImage view{pixman_image_create_bits(
      pixman_image_get_format(image), pixman_image_get_width(image), pixman_image_get_height(image),
      pixman_image_get_data(image), pixman_image_get_stride(image))};
  if (!view) throw PlatformError("out of memory for an image view");
  if (sampling && sampling->scaled) {
    pixman_image_set_transform(view.get(), &sampling->transform);
    pixman_image_set_filter(view.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(view.get(), PIXMAN_REPEAT_PAD);
  }
  return view;
}

// Output rows [first, end) from `from`.
void drawRows(pixman_image_t* from, const Sampling& sampling, pixman_image_t* output, int first,
              int end) {
  if (end <= first) return;
  PixmanImage source = viewOf(from, &sampling);
  PixmanImage target = viewOf(output, nullptr);
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, first, 0, 0, 0,
                           first, pixman_image_get_width(output), end - first);
}

}  // namespace

Image canvasImage(pixman_image_t* canvas, int64_t width, int64_t height,
                  std::vector<uint8_t> storage) {
  Image image;
  image.width = width;
  image.height = height;
  image.layout = PixelLayout::xrgbWords;
  image.rgba = std::move(storage);
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  PixmanImage output{pixman_image_create_bits(
      PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
      reinterpret_cast<uint32_t*>(image.rgba.data()), static_cast<int>(width) * 4)};
  if (!output) throw PlatformError("out of memory for the image");
  scaleCanvas(canvas, output.get());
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
  Sampling sampling;
  // A shrunk pixel stands for kx x ky display pixels, whole or not.
  if (int64_t{kx} * width != dw || int64_t{ky} * height != dh) {
    double sx = static_cast<double>(dw) / (static_cast<double>(kx) * width);
    double sy = static_cast<double>(dh) / (static_cast<double>(ky) * height);
    pixman_transform_init_scale(&sampling.transform, pixman_double_to_fixed(sx),
                                pixman_double_to_fixed(sy));
    sampling.scaled = true;
  }
  // Each output pixel is computed from its own position alone, so rows
  // drawn apart are the very rows drawn together.
  static std::mutex serialised;
  static WorkerThread worker;
  std::lock_guard lock(serialised);
  const int split = height / kBands;
  worker.start([&] { drawRows(from, sampling, output, split, height); });
  try {
    drawRows(from, sampling, output, 0, split);
  } catch (...) {
    worker.finish();
    throw;
  }
  worker.finish();
}
