// The DES block engine with a substitution-box table of our own: the standard's permutations,
// expansion and key schedule, computed on packed 64-bit blocks through precomputed tables
// (S-boxes merged with P, nibble tables for IP and its inverse).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protect/ProtectSettings.h"

class DesEncryption {
 public:
  using Block = std::array<uint8_t, 8>;
  // Round r's 48-bit key, its eight 6-bit groups placed where the round function reads the
  // expanded half: groups 0, 2, 4, 6 in `even`, 1, 3, 5, 7 in `odd` (their windows overlap
  // within one word otherwise).
  struct KeySchedule {
    std::array<uint64_t, 16> even{};
    std::array<uint64_t, 16> odd{};
  };

  // The engine for a substitution-box table (default: the DES_SBOX setting).
  DesEncryption();
  explicit DesEncryption(const ProtectSettings::SBoxTable& sboxes);

  // Packed interface. A block is 8 bytes read big-endian (bit 1 of the standard is the top bit).
  // These use no state besides the immutable tables, so one engine may serve many threads.
  static KeySchedule MakeKeySchedule(uint64_t key);
  uint64_t EncryptBlock(uint64_t block, const KeySchedule& keys) const;
  uint64_t DecryptBlock(uint64_t block, const KeySchedule& keys) const;
  static uint64_t LoadBlock(const uint8_t* bytes);
  static void StoreBlock(uint64_t block, uint8_t* bytes);

  // Step-by-step interface on the instance's own blocks (one thread per instance). Texts are
  // one character per byte; a key or message longer than 8 characters is ignored.
  void Reset();
  void SetKey(std::string_view key);
  void ProduceSubKey();
  void SetMsg(std::string_view msg);
  void Crypte();
  void SetCryptedMsg(std::string_view crypted);
  void Decipher();

  const Block& Key() const { return m_key; }
  const Block& Msg() const { return m_msg; }
  const Block& CryptedMsg() const { return m_cryptedMsg; }
  const Block& DecipheredMsg() const { return m_decipher; }

 private:
  uint32_t RoundFunction(uint32_t right, uint64_t keyEven, uint64_t keyOdd) const;
  template <bool kDecrypt>
  uint64_t Rounds(uint64_t block, const KeySchedule& keys) const;

  // S-box g merged with P: m_sp[g][six input bits] is P applied to that box's 4 output bits.
  std::array<std::array<uint32_t, 64>, 8> m_sp{};

  Block m_msg{};
  Block m_key{};
  KeySchedule m_subkey{};
  Block m_cryptedMsg{};
  Block m_decipher{};
};
