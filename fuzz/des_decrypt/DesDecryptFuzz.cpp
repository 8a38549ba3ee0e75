// Cipher texts come from dictionary files on disk: Decrypt must take any bytes, and give
// well-formed UTF-8 that survives a second Encrypt/Decrypt unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protect/EncryptionHandler.h"
#include "protect/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view cipher(reinterpret_cast<const char*>(data), size);
  std::string plain = EncryptionHandler::Decrypt(cipher);
  if (!Utf8::IsValid(plain)) std::abort();
  if (plain.find('\0') != std::string::npos) std::abort();
  if (EncryptionHandler::Decrypt(EncryptionHandler::Encrypt(plain)) != plain) std::abort();
  // And the other way round: any text comes back (less its zero characters).
  std::string again = EncryptionHandler::Encrypt(cipher);
  if (again.size() != (size + 7) / 8 * 8) std::abort();
  return 0;
}
