/*
 * Fixes which protection settings are accepted and which value wins when several are given. Load
 * starts from built-in defaults, takes an override that passes its rule, and otherwise keeps the
 * default and logs the name without the value. An environment variable with the GORSE_ prefix goes
 * before the same setting in the file, so tests that use one must remove it again.
 */
#include "protect/ProtectSettings.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/core/Settings.h"
#include "platform/engine/Log.h"

namespace {

// Collects log texts for as long as it lives. The listener is declared after lines, so it is
// destroyed first and cannot append to a vector that is gone. It captures this, so the object must
// stay where it was created.
struct CapturedLog {
  std::vector<std::string> lines;
  engine::ScopedLogListener listener{[this](const engine::LogMessage& m) { lines.emplace_back(m.text); }};
};

TEST(ProtectSettings, DefaultsMeetTheirOwnRules) {
  EXPECT_TRUE(ProtectSettings::IsValidCryptKey(ProtectSettings::DefaultCryptKey()));
  EXPECT_TRUE(ProtectSettings::IsValidDesKey(ProtectSettings::DefaultDesKey()));
  EXPECT_TRUE(ProtectSettings::IsValidBase32Alphabet(ProtectSettings::DefaultBase32Alphabet()));
  for (size_t row = 0; row < 32; ++row) {
    unsigned seen = 0;
    // Each of the 16 entries sets the bit of its value. Sixteen different values from 0 to 15 give
    // 0xFFFF, and a repeated value leaves some bit clear.
    for (size_t i = 0; i < 16; ++i) seen |= 1u << ProtectSettings::DefaultDesSBoxes()[row * 16 + i];
    EXPECT_EQ(seen, 0xFFFFu) << "row " << row << " is not a permutation";
  }
}

TEST(ProtectSettings, ValidationRules) {
  // The key must have exactly 61 printable characters without spaces. The 60 and 62 cases test the
  // length; the next two have 61 bytes and fail on their content alone.
  EXPECT_FALSE(ProtectSettings::IsValidCryptKey(std::string(60, 'a')));
  EXPECT_FALSE(ProtectSettings::IsValidCryptKey(std::string(62, 'a')));
  EXPECT_FALSE(ProtectSettings::IsValidCryptKey(std::string(30, 'a') + " " + std::string(30, 'a')));
  EXPECT_FALSE(ProtectSettings::IsValidCryptKey(std::string(60, 'a') + "\xC3"));
  EXPECT_TRUE(ProtectSettings::IsValidCryptKey(std::string(61, '~')));
  EXPECT_FALSE(ProtectSettings::IsValidDesKey("1234567"));
  EXPECT_FALSE(ProtectSettings::IsValidDesKey("1234567a"));
  EXPECT_TRUE(ProtectSettings::IsValidDesKey("00000000"));
  EXPECT_FALSE(ProtectSettings::IsValidBase32Alphabet("ABCDEFGHIJKLMNPQRSTUVWXYZ2345678"));  // has L
  EXPECT_FALSE(ProtectSettings::IsValidBase32Alphabet("AACDEFGHIJKMNPQRSTUVWXYZ23456789"));  // duplicate
  EXPECT_TRUE(ProtectSettings::IsValidBase32Alphabet("ABCDEFGHIJKMNPQRSTUVWXYZ23456789"));
  EXPECT_FALSE(ProtectSettings::ParseSBoxTable(std::string(511, '0')));
  EXPECT_FALSE(ProtectSettings::ParseSBoxTable(std::string(513, '0')));
  EXPECT_FALSE(ProtectSettings::ParseSBoxTable(std::string(511, '0') + "g"));
  // The comma and the line break are skipped, so 514 characters still count as 512 digits. Upper
  // and lower case both work: 'f' gives 15 at index 0 and 'A' gives 10 at index 511.
  auto table = ProtectSettings::ParseSBoxTable(std::string(256, 'f') + ",\n" + std::string(256, 'A'));
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[0], 15);
  EXPECT_EQ((*table)[511], 10);
}

TEST(ProtectSettings, GoodOverridesWinAndBadOnesAreLoggedWithoutTheirValue) {
  Settings settings;
  const std::string key(61, 'k');
  settings.Set("CRYPT_KEY", key);
  // Eight characters long, so the digits rule alone rejects it. Both bad values contain "secret",
  // which the loop below searches for in the log.
  settings.Set("DES_KEY", "secretAB");  // not digits
  settings.Set("BASE32_ALPHABET", "ABCDEFGHIJKMNPQRSTUVWXYZ23456789");
  settings.Set("DES_SBOX", "zz-secret-zz");
  // Must exist before Load runs, or the warnings would be missed.
  CapturedLog log;
  auto values = ProtectSettings::Load(settings);
  EXPECT_EQ(values.cryptKey, key);
  EXPECT_EQ(values.desKey, ProtectSettings::DefaultDesKey());
  EXPECT_EQ(values.base32Alphabet, "ABCDEFGHIJKMNPQRSTUVWXYZ23456789");
  EXPECT_EQ(values.desSBoxes, ProtectSettings::DefaultDesSBoxes());
  ASSERT_EQ(log.lines.size(), 2u);
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  EXPECT_NE(log.lines[0].find("DES_KEY"), std::string::npos);
}

TEST(ProtectSettings, InvalidOverridesNamesOnlyGivenBadOnesAmongThoseAsked) {
  // An inherited variable would override the settings below and change the result.
  unsetenv("GORSE_CRYPT_KEY");
  unsetenv("GORSE_DES_KEY");
  Settings settings;
  ASSERT_TRUE(settings.LoadJson(R"({"CRYPT_KEY":"short","DES_KEY":"31415926","DES_SBOX":"00"})", nullptr));
  // The alphabet is asked for but not given, and the DES key is given and valid, so neither is
  // reported. The results follow the order of the names asked for.
  auto all = ProtectSettings::InvalidOverrides(
      settings, {ProtectSettings::kCryptKeyName, ProtectSettings::kDesKeyName, ProtectSettings::kDesSBoxName,
                 ProtectSettings::kBase32AlphabetName});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "CRYPT_KEY");
  EXPECT_EQ(all[1].name, "DES_SBOX");
  EXPECT_EQ(all[0].rule.find("short"), std::string_view::npos) << "the rule, never the value";
  EXPECT_TRUE(ProtectSettings::InvalidOverrides(settings, {ProtectSettings::kDesKeyName}).empty());
  EXPECT_TRUE(ProtectSettings::InvalidOverrides(settings, {}).empty());
  // The file still holds the valid key 31415926, but the variable replaces it and its two digits
  // fail the rule.
  setenv("GORSE_DES_KEY", "12", 1);
  auto env = ProtectSettings::InvalidOverrides(settings, {ProtectSettings::kDesKeyName});
  unsetenv("GORSE_DES_KEY");
  ASSERT_EQ(env.size(), 1u) << "the environment is an explicit setting too";
  EXPECT_EQ(env[0].name, "DES_KEY");
}

TEST(ProtectSettings, EnvironmentWinsOverTheFile) {
  Settings settings;
  settings.Set("DES_KEY", "11111111");
  ::setenv("GORSE_DES_KEY", "22222222", 1);
  auto values = ProtectSettings::Load(settings);
  ::unsetenv("GORSE_DES_KEY");
  EXPECT_EQ(values.desKey, "22222222");
}

}  // namespace
