#include "platform/image/png.h"

#include <memory>

#include <spng.h>

std::optional<std::vector<uint8_t>> encodePngImage(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > UINT32_MAX ||
      image.height > UINT32_MAX ||
      image.rgba.size() != static_cast<size_t>(image.width * image.height * 4)) {
    return std::nullopt;
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          &spng_ctx_free);
  if (!ctx) return std::nullopt;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Screenshots are sent on every action; a fast, moderate level keeps the
  // hot path short while the images stay small.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (spng_encode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  if (!buffer || error != 0) return std::nullopt;
  std::vector<uint8_t> png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  free(buffer);
  return png;
}
