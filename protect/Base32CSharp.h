// The text-based base-32 implementation: same bits and alphabet as Base32, plus whole-text
// encoding, case-insensitive decoding, and no padding on integer codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Base32CSharp {
 public:
  static std::string ToBase32String(std::span<const uint8_t> input, bool addPadding);
  static std::string EncodeAsBase32String(std::string_view input, bool addPadding);
  // Trailing '=' removed, case-insensitive; characters outside the alphabet count as value 0.
  static std::vector<uint8_t> ToByteArray(std::string_view input);
  // The decoded bytes read as UTF-8 (U+FFFD for ill-formed runs).
  static std::string DecodeFromBase32String(std::string_view input);
  static std::string Encode(int32_t value);
  // Throws std::invalid_argument for a code of fewer than 7 symbols.
  static int32_t Decode(std::string_view str);
};
