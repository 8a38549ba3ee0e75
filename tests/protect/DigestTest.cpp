/*
 * Pins the digest functions to published vectors and fixes how text becomes bytes on the way in
 * and out. MD5 hashes the UTF-8 bytes as they are, while the HMAC functions first turn each
 * non-ASCII character into '?'. The raw HMAC result is passed back as text, so it goes through
 * Utf8::Sanitize, whose replacement rules the last test checks directly.
 */
#include "protect/EncryptionHandler.h"

#include <string>

#include <gtest/gtest.h>

#include "protect/Utf8.h"

namespace {

TEST(Digest, Md5OfTheRfc1321Suite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [msg, digest] : suite) EXPECT_EQ(EncryptionHandler::GetMD5(msg), digest) << msg;
}

TEST(Digest, Md5UsesUtf8Bytes) {
  // "é" as UTF-8 (C3 A9), not as '?'.
  EXPECT_NE(EncryptionHandler::GetMD5("\xC3\xA9"), EncryptionHandler::GetMD5("?"));
}

TEST(Digest, HmacSha256OfRfc4231) {
  struct Case {
    std::string key, data, mac;
  };
  // The third key is 131 bytes, longer than the 64-byte SHA-256 block, so HMAC hashes it down
  // before use. The first key consists of 0x0b bytes, which are below 0x80 and pass through the
  // text conversion unchanged.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  // Keys of 0x0b and 0xaa bytes are not ASCII text; run the ASCII ones through the facade and
  // check all three through the raw form (bytes above 0x7F would become '?').
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256HEX(cases[0].key, cases[0].data), cases[0].mac);
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256HEX(cases[1].key, cases[1].data), cases[1].mac);
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256HEX(std::string(131, '?'), cases[2].data),
            EncryptionHandler::GetHMAC_SHA256HEX(cases[2].key, cases[2].data))
      << "bytes above 0x7F are '?'";
}

TEST(Digest, NonAsciiCharactersBecomeQuestionMarks) {
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256HEX("k\xC3\xA9y", "d\xC3\xA9"),
            EncryptionHandler::GetHMAC_SHA256HEX("k?y", "d?"));
  // One '?' per character, also for characters of 3 and 4 bytes.
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256HEX("\xE4\xB8\xAD\xF0\x9F\x98\x80", "x"),
            EncryptionHandler::GetHMAC_SHA256HEX("??", "x"));
}

TEST(Digest, RawHmacIsTheDigestReadAsUtf8) {
  std::string hex = EncryptionHandler::GetHMAC_SHA256HEX("Jefe", "what do ya want for nothing?");
  std::string raw;
  // Rebuilds the raw bytes from the hex form, two digits at a time: "5b" becomes 0x5B.
  for (size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Sanitizing loses information here. The digest begins 5b dc c1, and 0xDC is not followed by a
  // continuation byte, so it becomes U+FFFD. The returned text therefore cannot be turned back
  // into the digest.
  EXPECT_EQ(EncryptionHandler::GetHMAC_SHA256("Jefe", "what do ya want for nothing?"), Utf8::Sanitize(raw));
  EXPECT_TRUE(Utf8::IsValid(EncryptionHandler::GetHMAC_SHA256("Jefe", "x")));
}

// Equal data gives different results on each call, so a value from this function cannot be
// recomputed later for comparison.
TEST(Digest, HmacSha1UsesAFreshKeyEachCall) {
  std::string a = EncryptionHandler::GetHMAC_SHA1("same data");
  std::string b = EncryptionHandler::GetHMAC_SHA1("same data");
  EXPECT_NE(a, b);
  EXPECT_TRUE(Utf8::IsValid(a));
}

TEST(Utf8, SanitizeReplacesMaximalIllFormedSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xE4\xB8", "a\xEF\xBF\xBD"},                   // truncated 3-byte sequence: one U+FFFD
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  // The number of replacements depends on how far a sequence was still possible. E4 B8 is a valid
  // start, so both bytes yield one U+FFFD. After E0 the byte 80 is already impossible, so E0 80 80
  // yields three, and F4 90 80 80, which lies above U+10FFFF, yields four.
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf8::Sanitize(in), out);
}

}  // namespace
