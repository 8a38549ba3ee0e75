// Picture decoding with caps, over stb_image.
#include "content/ImageDecoder.h"

#include <fmt/format.h>
#include <stb_image.h>

std::optional<DecodedImage> DecodeImage(std::span<const std::byte> bytes, const ImageCaps& caps, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (bytes.empty()) return fail("empty picture");
  if (bytes.size() > caps.maxBodyBytes || bytes.size() > static_cast<size_t>(INT32_MAX))
    return fail(fmt::format("picture of {} bytes is larger than {} bytes", bytes.size(), caps.maxBodyBytes));
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // The header alone first: a hostile picture must not make us allocate its claimed size.
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return fail(std::string("not a picture: ") + stbi_failure_reason());
  if (w <= 0 || h <= 0 || w > caps.maxDimension || h > caps.maxDimension || int64_t(w) * h > caps.maxPixels)
    return fail(fmt::format("picture of {}x{} exceeds the {}x{} / {} pixel cap", w, h, caps.maxDimension, caps.maxDimension,
                            caps.maxPixels));
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!pixels) return fail(std::string("cannot decode picture: ") + stbi_failure_reason());
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return out;
}
