// PNG through libpng's simplified interface (png_image): no setjmp of ours, libpng keeps its
// own error handling inside its calls and reports through the image's message.
#include "platform/engine/Png.h"

#include <png.h>

#include <cstring>

#include <fmt/format.h>

namespace engine {
namespace {

// Converts between PNG bytes and Color32 pixels in memory. Both directions set up a zeroed
// png_image, hand it to this guard so that every return path frees what libpng holds, and then
// make two libpng calls: header then pixels for decoding, size then data for encoding. Decoding
// reports failures through an optional message, encoding through an empty string.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

std::optional<DecodedPng> DecodePng(std::span<const std::byte> bytes, const TextureCaps& caps, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<DecodedPng> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return fail("not a PNG (bad signature)");
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng checks this field before it accepts the struct, and the zeroing above gives it the null
  // internal pointer it expects.
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(fmt::format("unreadable PNG: {}", image.message));
  std::string why;
  // Checked between header and pixels, so an oversized image is refused before its memory is
  // allocated: 40000x40000 would need 6.4 GB. Sides are compared unsigned before they are cast to
  // int.
  if (image.width > uint32_t(caps.maxDimension) || image.height > uint32_t(caps.maxDimension) ||
      !CheckTextureSize(int(image.width), int(image.height), caps, &why))
    return fail(fmt::format("PNG of {}x{} refused: {}", image.width, image.height,
                            why.empty() ? fmt::format("a side above {}", caps.maxDimension) : why));
  // Set after the header read, which filled in the file's own format; libpng then converts grey or
  // palette images to four bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  // A stride of 0 means tightly packed rows, top row first.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    return fail(fmt::format("unreadable PNG: {}", image.message));
  return out;
}

std::string EncodePng(int width, int height, std::span<const Color32> pixels, bool bottomUp) {
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return {};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  ImageGuard guard{&image};
  // A negative stride walks the rows from the end: libpng then writes bottom-up pixels top first.
  png_int_32 stride = png_int_32(width) * 4 * (bottomUp ? -1 : 1);
  png_alloc_size_t size = 0;
  // Asks just for the size, so the buffer can be allocated before the real write.
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), stride, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), stride, nullptr)) return {};
  // size now holds the bytes actually written, so any spare room is cut off.
  out.resize(size);
  return out;
}

}  // namespace engine
