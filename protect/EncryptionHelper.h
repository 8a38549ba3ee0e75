// Conversions between cipher texts (one character per byte) and byte buffers. Our texts are
// byte strings already, so both directions copy the bytes; absent stands for empty input.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class EncryptionHelper {
 public:
  // nullopt for an empty text, else one byte per character.
  static std::optional<std::vector<std::byte>> String2BytesForEncryption(std::string_view str);
  // nullopt for an empty buffer, else one character per byte.
  static std::optional<std::string> Bytes2StringForEncryption(std::span<const std::byte> bytes);
  static bool IsNullOrEmpty(const std::string* str) { return str == nullptr || str->empty(); }
  static bool IsNullOrEmpty(std::string_view str) { return str.empty(); }
};
