// The script-facing cipher and digest facade: the dictionary text cipher under DES_KEY with the
// DES_SBOX table, and MD5 / HMAC-SHA-256 / HMAC-SHA-1 of texts. The shared cipher is immutable
// after first use, so every operation may run on any thread at the same time.
#pragma once

#include <array>
#include <string>
#include <string_view>

class DesTextCipher;

class EncryptionHandler {
 public:
  // See DesTextCipher: cipher text is one byte per character, a multiple of 8 long.
  static std::string Encrypt(std::string_view msg);
  static std::string Decrypt(std::string_view cryptMsg);
  static std::array<char, 8> SingleEncrypt(std::string_view msg);
  static std::string SingleDecrypt(std::string_view cryptedMsg);

  // 32 lower-case hex digits of the MD5 of msg's UTF-8 bytes.
  static std::string GetMD5(std::string_view msg);
  // HMAC-SHA-256 of the ASCII forms of key and data (non-ASCII characters become '?'):
  // 64 lower-case hex digits, or the 32 raw bytes read as UTF-8 (U+FFFD for ill-formed runs).
  static std::string GetHMAC_SHA256HEX(std::string_view key, std::string_view data);
  static std::string GetHMAC_SHA256(std::string_view key, std::string_view data);
  // HMAC-SHA-1 of data's ASCII form under a fresh random 64-byte key from the OS; the 20 raw
  // bytes read as UTF-8. Differs from call to call by design.
  static std::string GetHMAC_SHA1(std::string_view data);

  // The process-wide cipher, built from ProtectSettings on first use.
  static const DesTextCipher& Cipher();
};
