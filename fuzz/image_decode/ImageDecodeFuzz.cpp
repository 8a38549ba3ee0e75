// Arbitrary bytes as a downloaded picture: decoding ends in pixels within the caps or a
// reason, never a crash and never an allocation beyond the caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "content/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageCaps caps;
  caps.maxDimension = 512;
  caps.maxPixels = 512 * 512;
  std::string error;
  auto image = DecodeImage(std::as_bytes(std::span(data, size)), caps, &error);
  if (!image) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (image->width > caps.maxDimension || image->height > caps.maxDimension ||
      image->rgba.size() != size_t(image->width) * size_t(image->height) * 4)
    std::abort();
  return 0;
}
