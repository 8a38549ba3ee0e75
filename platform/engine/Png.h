// PNG in and out of RGBA8 pixels through libpng's simplified interface. Decoding reads the
// header first and refuses sizes above the caps before a pixel buffer exists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Texture.h"

namespace engine {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<Color32> pixels;  // top row first, as stored in the file
};

// Nothing with *error set for bytes that are not a whole PNG or exceed the caps.
std::optional<DecodedPng> DecodePng(std::span<const std::byte> bytes, const TextureCaps& caps, std::string* error);
// Rows top first unless bottomUp; empty on failure (zero size, wrong count).
std::string EncodePng(int width, int height, std::span<const Color32> pixels, bool bottomUp);

}  // namespace engine
