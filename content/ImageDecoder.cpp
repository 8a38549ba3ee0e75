// Picture decoding with caps, over stb_image.
#include "content/ImageDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <stb_image.h>

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// stb_image sizes its buffers by what the file claims: a chunk's declared length, and whatever
// the compressed image data inflates to. A PNG of a few bytes could so make it allocate
// gigabytes. Before stb sees a PNG, every chunk must lie within the bytes we have, and the image
// data must inflate to no more than its header's dimensions can use (rows of every interlace
// pass with their filter bytes). Other formats allocate by their (already capped) dimensions.
bool CheckPng(std::span<const std::byte> bytes, std::string* why) {
  static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (n < 8 || std::memcmp(p, kSignature.data(), 8) != 0) return true;  // not a PNG: nothing to check here
  uint64_t limit = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *why = "cannot check the picture data";
    return false;
  }
  std::array<uint8_t, 64 * 1024> scratch;
  bool ok = true, ended = false;
  for (size_t at = 8; ok && at < n;) {
    if (n - at < 12) {
      *why = "truncated picture: a chunk header is cut off";
      ok = false;
      break;
    }
    const uint32_t len = Be32(p + at);
    const uint8_t* type = p + at + 4;
    if (len > n - at - 12) {
      *why = fmt::format("truncated picture: a chunk claims {} bytes, {} remain", len, n - at - 12);
      ok = false;
      break;
    }
    const uint8_t* data = p + at + 8;
    if (std::memcmp(type, "IHDR", 4) == 0 && len >= 13) {
      const uint64_t w = Be32(data), h = Be32(data + 4);
      const int depth = data[8], colour = data[9];
      const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
      const uint64_t rowBytes = 1 + (w * uint64_t(depth) * uint64_t(channels) + 7) / 8;
      limit = (2 * h + 7) * rowBytes;
    } else if (std::memcmp(type, "IDAT", 4) == 0 && !ended) {
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = len;
      while (ok && z.avail_in > 0 && !ended) {
        z.next_out = scratch.data();
        z.avail_out = scratch.size();
        int r = inflate(&z, Z_NO_FLUSH);
        if (z.total_out > limit) {
          *why = fmt::format("picture data inflates beyond the {} bytes its size needs", limit);
          ok = false;
        } else if (r == Z_STREAM_END) {
          ended = true;
        } else if (r != Z_OK) {
          break;  // a broken stream: stb reports it
        }
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + size_t(len);
  }
  inflateEnd(&z);
  return ok;
}

}  // namespace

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
  std::string why;
  if (!CheckPng(bytes, &why)) return fail(std::move(why));
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!pixels) return fail(std::string("cannot decode picture: ") + stbi_failure_reason());
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return out;
}
