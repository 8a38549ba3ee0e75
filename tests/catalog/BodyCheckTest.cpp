// Body checks: announced lengths, digest headers in their three spellings, pinned hashes.
#include <gtest/gtest.h>

#include "platform/catalog/BodyCheck.h"
#include "platform/catalog/Sha256.h"

namespace catalog {
namespace {

// sha256("hello") and its base64 form.
constexpr std::string_view kHex = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
// A sha256 is 32 bytes, so its base64 form has 44 characters, the last one padding. The first 43
// are the unpadded form that one case below feeds in.
constexpr std::string_view kB64 = "LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=";

TEST(BodyCheckTest, TheTable) {
  // The digest cases all lean on this pair of constants, so the test stops here if the hash of the
  // body is not kHex.
  ASSERT_EQ(Sha256Hex(std::string_view("hello")), kHex);
  const std::string b64(kB64);
  // Has the length of a real base64 sha256, so the case fails on the comparison and not as a
  // malformed value.
  const std::string wrong = std::string(43, 'A') + "=";
  struct Case {
    const char* name;
    HeaderList headers;
    // -1 stands for a length nobody announced. The body is 5 bytes, so 5 passes and 6 reports a
    // short body.
    int64_t length;
    std::string pin;
    std::string error;  // "" = accepted
  };
  // The spelling decides what is well formed: bare base64 is accepted in Digest, but Repr-Digest
  // needs it between colons. Members with other algorithms or no value are skipped, while a broken
  // sha-256 member is an error.
  const std::vector<Case> cases = {
      {"nothing known", {}, -1, "", ""},
      {"length matches", {}, 5, "", ""},
      {"short body", {}, 6, "", "the server announced 6"},
      {"repr-digest", {{"Repr-Digest", "sha-256=:" + b64 + ":"}}, 5, "", ""},
      {"content-digest, other members", {{"content-digest", "sha-512=:xx:, sha-256=:" + b64 + ":"}}, -1, "", ""},
      {"legacy digest, any case", {{"Digest", "md5=abc, SHA-256=" + b64}}, -1, "", ""},
      {"unpadded", {{"Repr-Digest", "sha-256=:" + b64.substr(0, 43) + ":"}}, -1, "", ""},
      {"wrong digest", {{"Repr-Digest", "sha-256=:" + wrong + ":"}}, -1, "", "does not match the digest"},
      {"not a byte sequence", {{"Repr-Digest", "sha-256=" + b64}}, -1, "", "malformed sha-256 in the Repr-Digest"},
      {"truncated value", {{"Digest", "sha-256=LPJN"}}, -1, "", "malformed sha-256 in the Digest"},
      {"headers disagree", {{"Digest", "sha-256=" + b64}, {"Repr-Digest", "sha-256=:" + wrong + ":"}}, -1, "", "disagree"},
      {"only other algorithms", {{"Repr-Digest", "sha-512=:abc:"}, {"Digest", "MD5=x"}}, -1, "", ""},
      {"empty and junk members", {{"Repr-Digest", ",,=,sha-256"}}, -1, "", ""},
      {"pinned", {}, -1, std::string(kHex), ""},
      {"pinned wrong", {}, -1, std::string(64, 'f'), "expected ffff"},
  };
  for (const auto& c : cases) {
    std::string error;
    bool ok = CheckBody("hello", c.headers, c.length, c.pin, &error);
    // An empty expected error doubles as the expected verdict, so a case cannot ask for both
    // success and a message.
    EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << error;
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
}

TEST(BodyCheckTest, PinnedAddresses) {
  std::string error;
  // Only a sha256 fragment is a pin. Any other fragment stays part of the address.
  auto plain = SplitPinnedUrl("http://h/a.png#top", &error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url, "http://h/a.png#top");
  EXPECT_EQ(plain->sha256, "");
  // The pin is cut off, the query stays, and upper-case digits come back in lower case.
  auto pinned = SplitPinnedUrl("http://h/a.png?x=1#sha256=" + std::string(64, 'A'), &error);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->url, "http://h/a.png?x=1");
  EXPECT_EQ(pinned->sha256, std::string(64, 'a'));
  // An empty pin is refused rather than read as no pin, which would drop the check unnoticed.
  EXPECT_FALSE(SplitPinnedUrl("http://h/a.png#sha256=", &error));
  EXPECT_FALSE(SplitPinnedUrl("http://h/a.png#sha256=" + std::string(64, 'g'), &error));
  EXPECT_NE(error.find("64 hex digits"), std::string::npos);
}

}  // namespace
}  // namespace catalog
