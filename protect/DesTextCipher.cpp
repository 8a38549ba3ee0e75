/*
 * Turns text into DES blocks and back, eight bytes at a time. The key is expanded once, at
 * construction, into m_keys; every method then loads a block as a 64-bit word, runs it through
 * m_engine with that schedule and stores the result. The zero padding records no length, so
 * decryption recovers the text by dropping zero bytes, while DecryptsWellFormed checks where the
 * zeros stand.
 */
#include "protect/DesTextCipher.h"

#include <algorithm>
#include <cstring>

#include "protect/Utf8.h"

namespace {

DesEncryption::KeySchedule ScheduleFor(std::string_view key) {
  uint8_t block[8] = {};
  // The size test keeps the copy inside the block; a shorter key fills the front and leaves zeros
  // behind it.
  if (key.size() <= 8) std::memcpy(block, key.data(), key.size());
  return DesEncryption::MakeKeySchedule(DesEncryption::LoadBlock(block));
}

}  // namespace

DesTextCipher::DesTextCipher(std::string_view key, const ProtectSettings::SBoxTable& sboxes)
    : m_engine(sboxes), m_keys(ScheduleFor(key)) {}

// An empty msg still yields a block here, eight enciphered zero bytes, whereas Encrypt returns an
// empty string.
std::array<char, 8> DesTextCipher::SingleEncrypt(std::string_view msg) const {
  uint8_t block[8] = {};
  std::memcpy(block, msg.data(), std::min<size_t>(msg.size(), 8));
  std::array<char, 8> out;
  DesEncryption::StoreBlock(m_engine.EncryptBlock(DesEncryption::LoadBlock(block), m_keys),
                            reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Returns raw bytes with no UTF-8 repair, so a character that was cut at the eighth byte comes
// back cut.
std::string DesTextCipher::SingleDecrypt(std::string_view cryptedMsg) const {
  uint8_t block[8] = {};
  std::memcpy(block, cryptedMsg.data(), std::min<size_t>(cryptedMsg.size(), 8));
  uint8_t plain[8];
  DesEncryption::StoreBlock(m_engine.DecryptBlock(DesEncryption::LoadBlock(block), m_keys), plain);
  std::string out;
  for (uint8_t c : plain) {
    if (c != 0) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string DesTextCipher::Encrypt(std::string_view msg) const {
  std::string out;
  if (msg.empty()) return out;
  // Rounds up: 13 bytes give 2 blocks and 16 output bytes, with one full block and 5 bytes left
  // for the padded one; 16 bytes give 2 full blocks and no padding block.
  const size_t blocks = (msg.size() + 7) / 8;
  out.resize(blocks * 8);
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  const auto* src = reinterpret_cast<const uint8_t*>(msg.data());
  const size_t full = msg.size() / 8;
  for (size_t b = 0; b < full; ++b) {
    DesEncryption::StoreBlock(m_engine.EncryptBlock(DesEncryption::LoadBlock(src + 8 * b), m_keys), dst + 8 * b);
  }
  if (full < blocks) {
    uint8_t last[8] = {};
    std::memcpy(last, src + 8 * full, msg.size() - 8 * full);
    DesEncryption::StoreBlock(m_engine.EncryptBlock(DesEncryption::LoadBlock(last), m_keys), dst + 8 * full);
  }
  return out;
}

bool DesTextCipher::DecryptsWellFormed(std::string_view cryptMsg) const {
  if (cryptMsg.empty() || cryptMsg.size() % 8 != 0) return false;
  std::string plain(cryptMsg.size(), '\0');
  const auto* src = reinterpret_cast<const uint8_t*>(cryptMsg.data());
  for (size_t off = 0; off < cryptMsg.size(); off += 8)
    DesEncryption::StoreBlock(m_engine.DecryptBlock(DesEncryption::LoadBlock(src + off), m_keys),
                              reinterpret_cast<uint8_t*>(plain.data() + off));
  // Text of 5 bytes leaves 3 trailing zeros and passes the next test; any zero found before end
  // then fails the last one.
  size_t end = plain.size();
  while (end > 0 && plain[end - 1] == '\0') --end;
  if (plain.size() - end >= 8) return false;  // a whole block of padding is never written
  const std::string_view text(plain.data(), end);
  return text.find('\0') == std::string_view::npos && Utf8::IsValid(text);
}

std::string DesTextCipher::Decrypt(std::string_view cryptMsg) const {
  if (cryptMsg.empty() || cryptMsg.size() % 8 != 0) return {};
  std::string kept(cryptMsg.size(), '\0');
  char* out = kept.data();
  const auto* src = reinterpret_cast<const uint8_t*>(cryptMsg.data());
  for (size_t off = 0; off < cryptMsg.size(); off += 8) {
    // The test below is nonzero exactly when some byte is zero: 0x00 minus 1 borrows to 0xFF and
    // keeps its high bit, while 0x81 minus 1 gives 0x80, which ~plain masks out.
    uint64_t plain = m_engine.DecryptBlock(DesEncryption::LoadBlock(src + off), m_keys);
    // Most blocks hold no zero byte (only a padded last block does): copy those whole.
    const bool hasZero = ((plain - 0x0101010101010101ull) & ~plain & 0x8080808080808080ull) != 0;
    uint8_t bytes[8];
    DesEncryption::StoreBlock(plain, bytes);
    if (!hasZero) {
      std::memcpy(out, bytes, 8);
      out += 8;
      continue;
    }
    for (uint8_t c : bytes) {
      if (c != 0) *out++ = static_cast<char>(c);
    }
  }
  // Dropping zeros can only shorten the text, so the buffer sized up front was enough and is cut
  // here.
  kept.resize(static_cast<size_t>(out - kept.data()));
  if (Utf8::IsValid(kept)) return kept;
  return Utf8::Sanitize(kept);
}
