/*
 * Checks a repeating-key XOR on buffers and files, and the test that tells JSON from scrambled
 * content. Buffer results are compared with a plain byte loop, and file results with the buffer
 * call, so an error in the byte rule shows up in the buffer tests first. The same call scrambles
 * and restores, because XOR with the same key twice cancels out.
 */
#include "protect/Crypt.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/Files.h"
#include "protect/ProtectSettings.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::byte> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::byte> out(n);
  for (auto& b : out) b = static_cast<std::byte>(rng());
  return out;
}

// The rule written out byte by byte, to check the wide-word path against.
std::vector<std::byte> Reference(std::vector<std::byte> bytes, std::string_view key) {
  // The key starts over when it runs out: with 61 characters, byte 61 uses key[0] again. An empty
  // key would make the modulo divide by zero.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<std::byte>(key[i % key.size()]);
  return bytes;
}

TEST(Crypt, MatchesTheByteRuleForEveryLengthAroundTheWidePath) {
  const std::string_view key = ProtectSettings::CryptKey();
  // The lengths sit on and beside whole key cycles: 61 is one, 122 two, and 3904 is 64 of them,
  // the first point where a 61-byte key and a 64-byte block end together.
  for (size_t n : {0, 1, 7, 8, 60, 61, 62, 63, 122, 3903, 3904, 3905, 7808, 100000}) {
    auto plain = RandomBytes(n, static_cast<uint32_t>(n));
    auto bytes = plain;
    Crypt::CryptBytes(bytes);
    ASSERT_EQ(bytes, Reference(plain, key)) << n;
    Crypt::CryptBytes(bytes);
    ASSERT_EQ(bytes, plain) << "involution, " << n;
    // An explicit key takes both the short and the wide path.
    auto explicitKey = plain;
    Crypt::CryptBytes(explicitKey, "abc");
    ASSERT_EQ(explicitKey, Reference(plain, "abc")) << n;
  }
}

TEST(Crypt, SixtySecondByteUsesKeyCharacterZeroAgain) {
  // XOR with zero leaves the key character itself, so the buffer shows which one each position
  // used.
  std::vector<std::byte> zeros(62);
  Crypt::CryptBytes(zeros);
  const std::string& key = ProtectSettings::CryptKey();
  for (size_t i = 0; i < 61; ++i) EXPECT_EQ(zeros[i], static_cast<std::byte>(key[i])) << i;
  EXPECT_EQ(zeros[61], static_cast<std::byte>(key[0]));
}

TEST(Crypt, SplitBuffersMatchTheWholeOnlyAtKeyCycleBoundaries) {
  auto plain = RandomBytes(500, 3);
  auto whole = plain;
  Crypt::CryptBytes(whole);
  // Each call begins at key[0]. After a split at 100 the second piece starts there too, although
  // byte 100 of the whole uses key[39], so only multiples of 61 agree.
  for (size_t split : {61, 122, 100, 1}) {
    auto pieces = plain;
    Crypt::CryptBytes(std::span(pieces).first(split));
    Crypt::CryptBytes(std::span(pieces).subspan(split));
    if (split % 61 == 0) EXPECT_EQ(pieces, whole) << split;
    else EXPECT_NE(pieces, whole) << split;
  }
}

// The text is a std::string because one row holds a NUL byte, which would end a C string early.
struct JsonCase {
  std::string text;
  bool json;
};

// Only space, tab, CR and LF are skipped before '{' or '['; a byte order mark, NUL, vertical tab
// or form feed is not. Empty text counts as encrypted, but an absent value is neither encrypted
// nor JSON.
TEST(Crypt, IsEncryptedCases) {
  const JsonCase cases[] = {
      {"  \r\n{\"a\":1}", true},
      {"\t[1,2]", true},
      {"{", true},
      {"a{", false},
      {"\xEF\xBB\xBF{\"bom\":true}", false},
      {std::string("\0{", 2), false},
      {"\x0B{", false},
      {"\x0C[", false},
      {"", false},
      {" \t\r\n", false},
  };
  for (const auto& c : cases) {
    auto bytes = std::as_bytes(std::span(c.text.data(), c.text.size()));
    EXPECT_EQ(Crypt::IsJsonStarted(bytes), c.json) << c.text;
    EXPECT_EQ(Crypt::IsJsonStart(c.text), c.json) << c.text;
    EXPECT_EQ(Crypt::IsEncrypted(bytes), !c.json) << c.text;
    EXPECT_EQ(Crypt::IsEncryptedText(c.text), !c.json) << c.text;
  }
  EXPECT_FALSE(Crypt::IsEncrypted(std::nullopt));
  EXPECT_FALSE(Crypt::IsEncryptedText(std::nullopt));
  EXPECT_FALSE(Crypt::IsJsonStarted(std::nullopt));
}

TEST(Crypt, CryptFileStreamsAndRoundTrips) {
  gorse::test::TempDir dir;
  // Larger than one streaming chunk and not a multiple of the key.
  auto plain = RandomBytes(3 * 1000 * 1000 + 17, 11);
  // 3,000,017 bytes are 49,180 key cycles and 37 bytes more. The file must equal one whole-buffer
  // pass, so the key position has to carry over from chunk to chunk.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "plain", plain));
  std::string error;
  ASSERT_TRUE(Crypt::CryptFile(dir / "plain", dir / "scrambled", &error)) << error;
  auto scrambled = engine::ReadFileBytes(dir / "scrambled");
  ASSERT_TRUE(scrambled);
  auto expected = plain;
  Crypt::CryptBytes(expected);
  ASSERT_EQ(*scrambled, expected);
  ASSERT_TRUE(Crypt::CryptFile(dir / "scrambled", dir / "back", &error)) << error;
  EXPECT_EQ(*engine::ReadFileBytes(dir / "back"), plain);
}

TEST(Crypt, CryptFileInPlaceKeepsEveryByte) {
  gorse::test::TempDir dir;
  auto plain = RandomBytes(200000, 5);
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "f", plain));
  std::string error;
  // Source and target are the same file, so emptying the target before the source is read would
  // lose the data.
  ASSERT_TRUE(Crypt::CryptFile(dir / "f", dir / "f", &error)) << error;
  auto expected = plain;
  Crypt::CryptBytes(expected);
  EXPECT_EQ(*engine::ReadFileBytes(dir / "f"), expected);
  ASSERT_TRUE(Crypt::CryptFile(dir / "f", dir / "f", &error)) << error;
  EXPECT_EQ(*engine::ReadFileBytes(dir / "f"), plain);
  // Only the file itself is left: no temporary beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Crypt, CryptFileEmptyFile) {
  gorse::test::TempDir dir;
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "empty", std::string_view()));
  ASSERT_TRUE(Crypt::CryptFile(dir / "empty", dir / "out"));
  EXPECT_TRUE(engine::ReadFileBytes(dir / "out")->empty());
}

TEST(Crypt, CryptFileFailuresLeaveTheTargetAlone) {
  gorse::test::TempDir dir;
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "target", std::string_view("keep me")));
  std::string error;
  EXPECT_FALSE(Crypt::CryptFile(dir / "missing", dir / "target", &error));
  // The message has to contain the name of the source that could not be read.
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(*engine::ReadFileText(dir / "target"), "keep me");
  // A directory as source, and a target in a directory that does not exist.
  EXPECT_FALSE(Crypt::CryptFile(dir.path(), dir / "target", &error));
  EXPECT_EQ(*engine::ReadFileText(dir / "target"), "keep me");
  EXPECT_FALSE(Crypt::CryptFile(dir / "target", dir / "no" / "such" / "dir", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(*engine::ReadFileText(dir / "target"), "keep me");
}

}  // namespace
