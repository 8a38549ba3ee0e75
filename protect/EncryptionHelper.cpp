/*
 * Copies text to bytes and back without re-encoding, so zero bytes and bytes above 0x7F survive a
 * round trip; empty input becomes nullopt, not an empty container.
 */
#include "protect/EncryptionHelper.h"

std::optional<std::vector<std::byte>> EncryptionHelper::String2BytesForEncryption(std::string_view str) {
  if (str.empty()) return std::nullopt;
  auto bytes = std::as_bytes(std::span(str.data(), str.size()));
  return std::vector<std::byte>(bytes.begin(), bytes.end());
}

std::optional<std::string> EncryptionHelper::Bytes2StringForEncryption(std::span<const std::byte> bytes) {
  if (bytes.empty()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
