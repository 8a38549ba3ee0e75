/*
 * Runs a 16-round Feistel cipher over 64-bit blocks, with substitution boxes given at construction
 * and fixed tables for the rest. The constructor folds the boxes into m_sp, MakeKeySchedule turns
 * a key into round keys, and Rounds applies both between the initial and final permutations, in
 * either direction. The step-by-step methods wrap this around member blocks. There the order
 * matters: SetKey, then ProduceSubKey, then a message and Crypte or Decipher, which use whatever
 * schedule was produced last.
 */
#include "protect/DesEncryption.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Tables of FIPS 46-3, 1-based bit positions, bit 1 the most significant.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kBackIp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                 38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                 34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// No multiple of 8 appears in kC0 or kD0, so the lowest bit of each key byte has no effect on the
// schedule.
constexpr uint8_t kC0[28] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36};
constexpr uint8_t kD0[28] = {63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
// The counts add up to 28, a full turn of each key half.
constexpr uint8_t kKeyOff[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// The first 24 entries are at most 28 and the others above it, so key groups 0 to 3 come from C
// and 4 to 7 from D.
constexpr uint8_t kDi[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kPOperate[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Output bit i (of outBits) = input bit table[i] (of inBits), both 1-based from the top.
constexpr uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
  uint64_t out = 0;
  for (int i = 0; i < outBits; ++i) {
    uint64_t bit = (in >> (inBits - table[i])) & 1u;
    out |= bit << (outBits - 1 - i);
  }
  return out;
}

// IP and its inverse as five exchanges of bit groups each (every step is its own inverse, so
// the final permutation runs them backwards). Checked against the tables at compile time below.
constexpr uint64_t InitialPermutation(uint64_t block) {
  // Each step swaps by XOR: a group XORed into its own place clears it, and into its partner's
  // place moves it there. This first one exchanges the top and bottom 16 bits.
  uint64_t b1 = block >> 48, b2 = block << 48;
  block ^= b1 ^ b2 ^ b1 << 48 ^ b2 >> 48;
  b1 = block >> 32 & 0xff00ff;
  b2 = block & 0xff00ff00;
  block ^= b1 << 32 ^ b2 ^ b1 << 8 ^ b2 << 24;
  b1 = block & 0x0f0f00000f0f0000;
  b2 = block & 0x0000f0f00000f0f0;
  block ^= b1 ^ b2 ^ b1 >> 12 ^ b2 << 12;
  b1 = block & 0x3300330033003300;
  b2 = block & 0x00cc00cc00cc00cc;
  block ^= b1 ^ b2 ^ b1 >> 6 ^ b2 << 6;
  // One mask covers both sides of this swap: the upper-half bits move down by 33, the lower-half
  // bits up by 33, and the unwanted shifts fall off the word.
  b1 = block & 0xaaaaaaaa55555555;
  block ^= b1 ^ b1 >> 33 ^ b1 << 33;
  return block;
}

constexpr uint64_t FinalPermutation(uint64_t block) {
  uint64_t b1 = block & 0xaaaaaaaa55555555;
  block ^= b1 ^ b1 >> 33 ^ b1 << 33;
  b1 = block & 0x3300330033003300;
  uint64_t b2 = block & 0x00cc00cc00cc00cc;
  block ^= b1 ^ b2 ^ b1 >> 6 ^ b2 << 6;
  b1 = block & 0x0f0f00000f0f0000;
  b2 = block & 0x0000f0f00000f0f0;
  block ^= b1 ^ b2 ^ b1 >> 12 ^ b2 << 12;
  b1 = block >> 32 & 0xff00ff;
  b2 = block & 0xff00ff00;
  block ^= b1 << 32 ^ b2 ^ b1 << 8 ^ b2 << 24;
  b1 = block >> 48;
  b2 = block << 48;
  block ^= b1 ^ b2 ^ b1 << 48 ^ b2 >> 48;
  return block;
}

constexpr bool PermutationsMatchTables() {
  uint64_t x = 0x0123456789ABCDEFull;
  for (int i = 0; i < 64; ++i) {
    // The single-bit probes pin down where every bit goes, and since all steps are XORs and
    // shifts, that settles all other inputs; x adds mixed patterns.
    const uint64_t probes[] = {uint64_t{1} << i, x};
    for (uint64_t v : probes) {
      if (InitialPermutation(v) != Permute(v, 64, kIp, 64)) return false;
      if (FinalPermutation(v) != Permute(v, 64, kBackIp, 64)) return false;
    }
    x = x * 6364136223846793005ull + 1442695040888963407ull;
  }
  return true;
}
static_assert(PermutationsMatchTables());

// Expects a half that fits 28 bits. The mask removes what was shifted past the top: 0x8000001
// rotated by 1 gives 0x0000003.
uint32_t Rotate28(uint32_t half, int count) { return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu; }

}  // namespace

DesEncryption::DesEncryption() : DesEncryption(ProtectSettings::DesSBoxes()) {}

DesEncryption::DesEncryption(const ProtectSettings::SBoxTable& sboxes) {
  for (int g = 0; g < 8; ++g) {
    for (int v = 0; v < 64; ++v) {
      // v holds b1..b6 with b1 on top: row = b1 b6, column = b2 b3 b4 b5.
      int row = ((v >> 4) & 2) | (v & 1);
      // For v = 45, binary 101101, the outer bits 1 and 1 give row 3 and the inner 0110 gives
      // column 6, entry 54 of the box.
      int column = (v >> 1) & 0xF;
      // Limits the entry to four bits, so that it cannot spill into the nibble of another box.
      uint32_t s = sboxes[static_cast<size_t>(g * 64 + row * 16 + column)] & 0xFu;
      // Box 0 fills the top nibble and box 7 the lowest before P moves them. P sends each bit to a
      // place of its own, so entries of different boxes never overlap.
      m_sp[g][v] = static_cast<uint32_t>(Permute(uint64_t{s} << (28 - 4 * g), 32, kPOperate, 32));
    }
  }
}

DesEncryption::KeySchedule DesEncryption::MakeKeySchedule(uint64_t key) {
  KeySchedule schedule;
  auto c = static_cast<uint32_t>(Permute(key, 64, kC0, 28));
  auto d = static_cast<uint32_t>(Permute(key, 64, kD0, 28));
  for (int r = 0; r < 16; ++r) {
    // The rotations accumulate, so the rounds must be produced in order even though decryption
    // reads them backwards.
    c = Rotate28(c, kKeyOff[r]);
    d = Rotate28(d, kKeyOff[r]);
    uint64_t cd = (uint64_t{c} << 28) | d;
    uint64_t sub = Permute(cd, 56, kDi, 48);
    for (int g = 0; g < 8; ++g) {
      uint64_t group = (sub >> (42 - 6 * g)) & 0x3F;
      (g % 2 == 0 ? schedule.even : schedule.odd)[r] |= group << (58 - 4 * g);
    }
  }
  return schedule;
}

uint32_t DesEncryption::RoundFunction(uint32_t right, uint64_t keyEven, uint64_t keyOdd) const {
  // Expansion E: group g is bits 4g..4g+5 of R (bit 0 meaning bit 32). After rotating R right
  // by one and doubling it to 64 bits, group g is the 6 bits at shift 58 - 4g.
  uint32_t r1 = (right >> 1) | (right << 31);
  // The second copy supplies the wrap-around: group 7, at shift 30, takes its last two bits from
  // it.
  uint64_t x = (uint64_t{r1} << 32) | r1;
  uint64_t e = x ^ keyEven;
  uint64_t o = x ^ keyOdd;
  // OR is enough to join the eight lookups because their bits are disjoint; the 0x3F masks discard
  // the neighbouring groups.
  return m_sp[0][(e >> 58) & 0x3F] | m_sp[1][(o >> 54) & 0x3F] | m_sp[2][(e >> 50) & 0x3F] |
         m_sp[3][(o >> 46) & 0x3F] | m_sp[4][(e >> 42) & 0x3F] | m_sp[5][(o >> 38) & 0x3F] |
         m_sp[6][(e >> 34) & 0x3F] | m_sp[7][(o >> 30) & 0x3F];
}

template <bool kDecrypt>
uint64_t DesEncryption::Rounds(uint64_t block, const KeySchedule& keys) const {
  uint64_t permuted = InitialPermutation(block);
  auto left = static_cast<uint32_t>(permuted >> 32);
  auto right = static_cast<uint32_t>(permuted);
  for (int r = 0; r < 16; ++r) {
    // Decryption runs the same rounds with the keys reversed. Each round XORs the same value in
    // again and so cancels it, which is why RoundFunction needs no inverse.
    const int k = kDecrypt ? 15 - r : r;
    uint32_t next = left ^ RoundFunction(right, keys.even[k], keys.odd[k]);
    left = right;
    right = next;
  }
  // The halves are joined in swapped order, undoing the last round's exchange; without this, the
  // reversed keys would not restore the block.
  return FinalPermutation((uint64_t{right} << 32) | left);
}

uint64_t DesEncryption::EncryptBlock(uint64_t block, const KeySchedule& keys) const { return Rounds<false>(block, keys); }
uint64_t DesEncryption::DecryptBlock(uint64_t block, const KeySchedule& keys) const { return Rounds<true>(block, keys); }

uint64_t DesEncryption::LoadBlock(const uint8_t* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  // Bytes 01 02 ... 08 load as 0x0102030405060708 on either byte order. Eight readable bytes are
  // required, at any alignment.
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

void DesEncryption::StoreBlock(uint64_t block, uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) block = __builtin_bswap64(block);
  std::memcpy(bytes, &block, 8);
}

// The schedule is cleared too, so SetKey and ProduceSubKey must run again before the next block;
// the m_sp tables stay.
void DesEncryption::Reset() {
  m_msg = {};
  m_key = {};
  m_subkey = {};
  m_cryptedMsg = {};
  m_decipher = {};
}

void DesEncryption::SetKey(std::string_view key) {
  if (key.size() > m_key.size()) return;
  // Only the given characters are replaced: "xy" after "ABCDEFGH" leaves "xyCDEFGH", unless Reset
  // came between. The schedule stays as it was until ProduceSubKey.
  std::copy(key.begin(), key.end(), m_key.begin());
}

void DesEncryption::ProduceSubKey() { m_subkey = MakeKeySchedule(LoadBlock(m_key.data())); }

void DesEncryption::SetMsg(std::string_view msg) {
  if (msg.size() > m_msg.size()) return;
  std::copy(msg.begin(), msg.end(), m_msg.begin());
}

// The result lands where Decipher reads its input, so a round trip needs no SetCryptedMsg.
void DesEncryption::Crypte() { StoreBlock(EncryptBlock(LoadBlock(m_msg.data()), m_subkey), m_cryptedMsg.data()); }

void DesEncryption::SetCryptedMsg(std::string_view crypted) {
  if (crypted.size() > m_cryptedMsg.size()) return;
  std::copy(crypted.begin(), crypted.end(), m_cryptedMsg.begin());
}

// Writes to a block of its own, leaving m_msg available for comparison.
void DesEncryption::Decipher() { StoreBlock(DecryptBlock(LoadBlock(m_cryptedMsg.data()), m_subkey), m_decipher.data()); }
