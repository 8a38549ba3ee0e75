// Decoding of downloaded pictures (PNG, JPEG) into RGBA pixels through Debian's stb_image,
// with caps checked before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ImageCaps {
  size_t maxBodyBytes = 8u << 20;      // a compressed picture larger than this is refused unread
  int maxDimension = 4096;             // width and height each
  int64_t maxPixels = 16ll << 20;      // width * height (64 MiB of RGBA at most)
};

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
};

std::optional<DecodedImage> DecodeImage(std::span<const std::byte> bytes, const ImageCaps& caps, std::string* error);
