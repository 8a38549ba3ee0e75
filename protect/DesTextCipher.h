// The text cipher of the protected dictionaries: UTF-8 bytes in independent 8-byte blocks under
// one key, zero padding, cipher text as one byte per character. Immutable after construction,
// so one instance may be shared by any number of threads (each call keeps its state on the stack).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "protect/DesEncryption.h"
#include "protect/ProtectSettings.h"

class DesTextCipher {
 public:
  // key: at most 8 characters, one per byte (a longer key leaves the key block zero).
  DesTextCipher(std::string_view key, const ProtectSettings::SBoxTable& sboxes);

  // 8 * ceil(n / 8) cipher bytes for n UTF-8 bytes of msg; empty for an empty msg.
  std::string Encrypt(std::string_view msg) const;
  // Empty for an empty text or a length that is not a multiple of 8. Zero bytes of the
  // deciphered blocks are dropped wherever they stand; the rest is read as UTF-8 with
  // U+FFFD for ill-formed sequences.
  std::string Decrypt(std::string_view cryptMsg) const;

  // True when cryptMsg is what Encrypt makes of some UTF-8 text: whole blocks that decipher to
  // well-formed UTF-8 with zero bytes only as the last block's padding (fewer than 8). Under a
  // wrong key almost every cipher text fails this, so a tool can tell "wrong key?".
  bool DecryptsWellFormed(std::string_view cryptMsg) const;

  // One block: the first 8 characters of msg, zero-padded.
  std::array<char, 8> SingleEncrypt(std::string_view msg) const;
  // One block of 8 cipher characters: the deciphered characters other than zero.
  std::string SingleDecrypt(std::string_view cryptedMsg) const;

 private:
  DesEncryption m_engine;
  DesEncryption::KeySchedule m_keys;
};
