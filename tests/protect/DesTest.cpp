/*
 * Checks the DES engine against published answers and OpenSSL, then the text cipher, the handler
 * and the byte helper layered above it. With the standard box table a result can be compared with
 * an outside reference. With the project's own table no such reference exists, so those tests rest
 * on round trips, on structural properties and on the result differing from standard DES. The text
 * tests then fix the padding rules: zeros fill the last block on encryption, and zeros are dropped
 * on decryption. The final test runs the shared cipher from eight threads against results computed
 * serially beforehand.
 */
#include "protect/DesEncryption.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protect/DesTextCipher.h"
#include "protect/EncryptionHandler.h"
#include "protect/EncryptionHelper.h"
#include "tests/protect/StandardSBoxes.h"

namespace {

using gorse::test::StandardDesSBoxes;

// Reference encryption for one block. StoreBlock and LoadBlock convert at both ends, so key, input
// and output share one byte order with the engine under test. The unchecked key call skips the
// parity and weak-key tests, which random keys and the weak key 0x0101010101010101 would not pass.
uint64_t OpenSslEncrypt(uint64_t key, uint64_t block) {
  DES_cblock k, in, out;
  DesEncryption::StoreBlock(key, k);
  DesEncryption::StoreBlock(block, in);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
  return DesEncryption::LoadBlock(out);
}

// One known answer: encrypting plain under key must give cipher, and decrypting cipher under the
// same key must give plain back.
struct Kat {
  uint64_t key, plain, cipher;
};

// FIPS 46-3 / NIST SP 800-17 known answers (variable plaintext, variable key, and the
// classic worked examples).
const Kat kKats[] = {
    {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
    {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900},
    {0x0101010101010101, 0x4000000000000000, 0xDD7F121CA5015619},
    {0x0101010101010101, 0x2000000000000000, 0x2E8653104F3834EA},
    {0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D},
    {0x4001010101010101, 0x0000000000000000, 0x0EEC1487DD8C26D5},
    {0x0E329232EA6D0D73, 0x8787878787878787, 0x0000000000000000},
    {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},
};

TEST(DesEncryption, StandardBoxesGiveTheFipsKnownAnswers) {
  DesEncryption engine(StandardDesSBoxes());
  for (const Kat& kat : kKats) {
    // One schedule serves both directions; the caller does not reverse the subkeys for decryption.
    auto keys = DesEncryption::MakeKeySchedule(kat.key);
    EXPECT_EQ(engine.EncryptBlock(kat.plain, keys), kat.cipher) << std::hex << kat.key;
    EXPECT_EQ(engine.DecryptBlock(kat.cipher, keys), kat.plain) << std::hex << kat.key;
    // Tests the reference itself on known answers, because the random comparisons below are worth
    // no more than OpenSslEncrypt is.
    EXPECT_EQ(OpenSslEncrypt(kat.key, kat.plain), kat.cipher) << "reference check";
  }
}

TEST(DesEncryption, StandardBoxesMatchOpenSslOnRandomBlocks) {
  DesEncryption engine(StandardDesSBoxes());
  // The fixed seed gives the same keys and blocks on every run, so the index printed on failure is
  // enough to reproduce the case.
  std::mt19937_64 rng(46);
  for (int i = 0; i < 2000; ++i) {
    uint64_t key = rng(), block = rng();
    auto keys = DesEncryption::MakeKeySchedule(key);
    ASSERT_EQ(engine.EncryptBlock(block, keys), OpenSslEncrypt(key, block)) << i;
  }
}

TEST(DesEncryption, OwnTableDiffersFromStandardAndRoundTrips) {
  DesEncryption ours(ProtectSettings::DefaultDesSBoxes());
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    uint64_t key = rng(), block = rng();
    auto keys = DesEncryption::MakeKeySchedule(key);
    uint64_t c = ours.EncryptBlock(block, keys);
    // Two different ciphers could agree on a block by chance, at odds of about 1 in 2^64. With the
    // fixed seed the outcome is the same on each run, so this cannot fail intermittently.
    ASSERT_NE(c, OpenSslEncrypt(key, block));
    ASSERT_EQ(ours.DecryptBlock(c, keys), block);
    // The complementation property of the DES structure holds for any box table.
    ASSERT_EQ(ours.EncryptBlock(~block, DesEncryption::MakeKeySchedule(~key)), ~c);
  }
}

// Drives the stateful interface in its working order: reset, key, subkeys, message, then the
// encryption. Key, message and result are those of the first entry in kKats, so both interfaces
// are held to the same answer.
TEST(DesEncryption, StepInterfaceMatchesPackedEngine) {
  DesEncryption engine(StandardDesSBoxes());
  engine.Reset();
  engine.SetKey("\x13\x34\x57\x79\x9B\xBC\xDF\xF1");
  engine.ProduceSubKey();
  engine.SetMsg("\x01\x23\x45\x67\x89\xAB\xCD\xEF");
  engine.Crypte();
  EXPECT_EQ(DesEncryption::LoadBlock(engine.CryptedMsg().data()), 0x85E813540F0AB405u);
  // The length is passed explicitly because a cipher block is raw bytes with no terminator.
  // Decipher then reuses the subkeys produced before the encryption.
  engine.SetCryptedMsg(std::string_view(reinterpret_cast<const char*>(engine.CryptedMsg().data()), 8));
  engine.Decipher();
  EXPECT_EQ(DesEncryption::LoadBlock(engine.DecipheredMsg().data()), 0x0123456789ABCDEFu);
}

TEST(DesEncryption, OverlongKeyAndMessageAreIgnored) {
  DesEncryption engine;
  engine.SetKey("12345678");
  engine.SetMsg("abcdefgh");
  // Nine characters are one more than a block holds. The call is dropped whole rather than cut to
  // eight, so the earlier key stays instead of becoming "99999999".
  engine.SetKey("999999999");
  engine.SetMsg("zzzzzzzzz");
  EXPECT_EQ(std::string(engine.Key().begin(), engine.Key().end()), "12345678");
  EXPECT_EQ(std::string(engine.Msg().begin(), engine.Msg().end()), "abcdefgh");
  // A short key overwrites only its own positions.
  engine.SetKey("ab");
  EXPECT_EQ(std::string(engine.Key().begin(), engine.Key().end()), "ab345678");
  engine.Reset();
  EXPECT_EQ(engine.Key(), DesEncryption::Block{});
}

TEST(DesTextCipher, StandardBoxesMatchOpenSslEcbWithZeroPadding) {
  DesTextCipher cipher("12345678", StandardDesSBoxes());
  std::string msg = "Now is the time for all good men";  // 32 bytes, 4 blocks
  // The extra character makes 33 bytes, which forces a fifth block holding one text byte and seven
  // zeros, hence the 40 bytes expected below.
  msg += "!";
  std::string c = cipher.Encrypt(msg);
  ASSERT_EQ(c.size(), 40u);
  std::string padded = msg + std::string(7, '\0');
  uint64_t key = DesEncryption::LoadBlock(reinterpret_cast<const uint8_t*>("12345678"));
  // Each block is compared on its own, which works because in ECB mode no block depends on its
  // neighbours.
  for (size_t off = 0; off < padded.size(); off += 8) {
    uint64_t block = DesEncryption::LoadBlock(reinterpret_cast<const uint8_t*>(padded.data() + off));
    EXPECT_EQ(DesEncryption::LoadBlock(reinterpret_cast<const uint8_t*>(c.data() + off)), OpenSslEncrypt(key, block));
  }
  // The seven padding zeros are gone after decryption, so the result equals the unpadded message.
  EXPECT_EQ(cipher.Decrypt(c), msg);
}

struct TextCase {
  const char* name;
  std::string plain;
  // The byte length of plain rounded up to a multiple of 8. The non-ASCII case has 1+2+3+1+3+4 =
  // 14 bytes and gives 16, while a text of exactly 8 bytes gets no padding block.
  size_t cipherLength;
  // Differs from plain when the text holds zero bytes: they are removed wherever they stand, not
  // just at the end, so "a\0b\0\0c" returns as "abc" and nine zeros return as an empty text.
  std::string roundTrip;
};

TEST(EncryptionHandler, TextEdgeCases) {
  const TextCase cases[] = {
      {"empty", "", 0, ""},
      {"seven", "1234567", 8, "1234567"},
      {"eight", "12345678", 8, "12345678"},
      {"nine", "123456789", 16, "123456789"},
      {"non-ASCII", "h\xC3\xA9llo \xE4\xB8\xAD\xF0\x9F\x98\x80", 16, "h\xC3\xA9llo \xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"embedded zeros", std::string("a\0b\0\0c", 6), 8, "abc"},
      {"zero only", std::string(9, '\0'), 16, ""},
  };
  for (const auto& tc : cases) {
    std::string c = EncryptionHandler::Encrypt(tc.plain);
    EXPECT_EQ(c.size(), tc.cipherLength) << tc.name;
    EXPECT_EQ(EncryptionHandler::Decrypt(c), tc.roundTrip) << tc.name;
    // Equal texts must give equal cipher texts. The encrypted dictionary tests depend on this when
    // they compare file bytes with a fresh Encrypt call.
    EXPECT_EQ(EncryptionHandler::Encrypt(tc.plain), c) << tc.name << ": deterministic";
  }
}

TEST(EncryptionHandler, BadCipherLengthsGiveEmptyText) {
  std::string c = EncryptionHandler::Encrypt("123456789");
  // The full cipher text is 16 bytes. Lengths 9 and 15 still contain one whole block, yet nothing
  // of it is returned: a length that is not a multiple of 8 rejects the entire input.
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{9}, size_t{15}}) {
    EXPECT_EQ(EncryptionHandler::Decrypt(c.substr(0, n)), "") << n;
  }
  EXPECT_EQ(EncryptionHandler::Decrypt(c + "x"), "");
}

TEST(EncryptionHandler, WrongKeyOrTableGivesSanitizedGarbageWithoutError) {
  std::string c = EncryptionHandler::Encrypt("the quick brown fox jumps over the lazy dog");
  // One decryptor differs from the handler in the key alone and the other in the box table alone,
  // so each is shown to matter by itself.
  DesTextCipher otherKey("87654321", ProtectSettings::DefaultDesSBoxes());
  DesTextCipher otherTable(ProtectSettings::DefaultDesKey(), StandardDesSBoxes());
  for (const DesTextCipher* other : {&otherKey, &otherTable}) {
    std::string garbage = other->Decrypt(c);
    EXPECT_NE(garbage, "the quick brown fox jumps over the lazy dog");
    EXPECT_EQ(garbage.find('\0'), std::string::npos);
    // Well-formed UTF-8 by construction: re-sanitizing changes nothing.
    EXPECT_EQ(other->Decrypt(other->Encrypt(garbage)), garbage);
  }
}

// What the tools use to say "wrong key?": the right key's cipher texts always pass, a wrong key's
// nearly never (random blocks are rarely zero-free well-formed UTF-8 with tail-only padding).
TEST(DesTextCipher, WellFormedDecryptionTellsAWrongKey) {
  DesTextCipher right(ProtectSettings::DefaultDesKey(), ProtectSettings::DefaultDesSBoxes());
  DesTextCipher wrong("87654321", ProtectSettings::DefaultDesSBoxes());
  // The wrong-key count runs on through both loops: it must be 0 after the first, so the later
  // limit of 10 applies to the 200 generated keys.
  size_t wrongPassed = 0, total = 0;
  for (std::string text : {"a", "name", "exactly8", "nine char", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                           "score.level.17", "a much longer key of several blocks"}) {
    const std::string cipher = right.Encrypt(text);
    EXPECT_TRUE(right.DecryptsWellFormed(cipher)) << text;
    wrongPassed += wrong.DecryptsWellFormed(cipher) ? 1 : 0;
    ++total;
  }
  EXPECT_EQ(wrongPassed, 0u) << "of " << total;
  for (int i = 0; i < 200; ++i) {
    const std::string cipher = right.Encrypt("key" + std::to_string(i));
    wrongPassed += wrong.DecryptsWellFormed(cipher) ? 1 : 0;
  }
  EXPECT_LE(wrongPassed, 10u) << "a wrong key should fail almost every key";
  // Shapes the cipher never makes.
  EXPECT_FALSE(right.DecryptsWellFormed(""));
  EXPECT_FALSE(right.DecryptsWellFormed("1234567"));
  // Blocks are independent, so joining two cipher texts gives a valid 16-byte one whose second
  // block decrypts to eight zeros. Encryption adds at most seven zeros, so such a block cannot be
  // padding.
  EXPECT_FALSE(right.DecryptsWellFormed(right.Encrypt("ab") + right.Encrypt(std::string(8, '\0'))))
      << "a whole block of padding";
  EXPECT_FALSE(right.DecryptsWellFormed(right.Encrypt(std::string("a\0b", 3)))) << "a zero inside the text";
  EXPECT_FALSE(right.DecryptsWellFormed(right.Encrypt("\xFF\xFE"))) << "ill-formed UTF-8";
}

TEST(EncryptionHandler, SingleBlockOperations) {
  auto block = EncryptionHandler::SingleEncrypt("abc");
  std::string c = EncryptionHandler::Encrypt("abc");
  // For a text that fits in one block the single-block call and the general one must agree byte
  // for byte.
  EXPECT_EQ(std::string(block.begin(), block.end()), c);
  EXPECT_EQ(EncryptionHandler::SingleDecrypt(c), "abc");
}

TEST(EncryptionHelper, ConversionsAndAbsentForEmpty) {
  EXPECT_FALSE(EncryptionHelper::String2BytesForEncryption(""));
  EXPECT_FALSE(EncryptionHelper::Bytes2StringForEncryption({}));
  // The explicit length is needed because the first byte is zero and would otherwise end the
  // string at once.
  std::string s("\x00\xFF\x41", 3);
  auto bytes = EncryptionHelper::String2BytesForEncryption(s);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 3u);
  EXPECT_EQ((*bytes)[1], std::byte{0xFF});
  EXPECT_EQ(*EncryptionHelper::Bytes2StringForEncryption(*bytes), s);
  EXPECT_TRUE(EncryptionHelper::IsNullOrEmpty(nullptr));
  EXPECT_TRUE(EncryptionHelper::IsNullOrEmpty(std::string_view()));
}

// Many threads share the one process-wide cipher; results must not interfere (run under TSan).
TEST(EncryptionHandler, ConcurrentCallsGiveTheSameResultsAsSerialOnes) {
  std::vector<std::string> plains;
  std::vector<std::string> expected;
  for (int i = 0; i < 64; ++i) {
    plains.push_back("value-" + std::to_string(i * 7919) + std::string(static_cast<size_t>(i), 'x'));
    // Expected values are computed before any thread starts. The texts grow by one character per
    // step, so they cover many block counts and padding lengths.
    expected.push_back(EncryptionHandler::Encrypt(plains.back()));
  }
  std::vector<std::thread> threads;
  // One slot per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < plains.size(); ++i) {
          // Shifts each thread's starting point by five texts (thread 1 starts at 5, thread 7 at
          // 35), so the threads tend to work on different inputs at the same moment.
          size_t k = (i + static_cast<size_t>(t) * 5) % plains.size();
          if (EncryptionHandler::Encrypt(plains[k]) != expected[k]) ++failures[t];
          if (EncryptionHandler::Decrypt(expected[k]) != plains[k]) ++failures[t];
        }
      }
    });
  }
  // Joining must come before the counts are read, since the counters are plain ints.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
