// Arbitrary bytes as a texture's PNG: decoding ends in pixels within the caps or a reason, never
// a crash and never an allocation beyond the caps; what decodes encodes and decodes again to
// the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/engine/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TextureCaps caps;
  caps.maxDimension = 512;
  caps.maxPixels = 256 * 256;
  std::string error;
  auto image = engine::DecodePng(std::as_bytes(std::span(data, size)), caps, &error);
  if (!image) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (image->width <= 0 || image->height <= 0 || image->width > caps.maxDimension ||
      int64_t(image->width) * image->height > caps.maxPixels ||
      image->pixels.size() != size_t(image->width) * size_t(image->height))
    std::abort();
  std::string again = engine::EncodePng(image->width, image->height, image->pixels, false);
  auto back = engine::DecodePng(std::as_bytes(std::span(again)), caps, &error);
  if (!back || back->pixels != image->pixels) std::abort();
  return 0;
}
