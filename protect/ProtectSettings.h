// The build settings of the data-protection layer: the scrambler key, the DES key, the DES
// substitution-box table and the base-32 alphabet. Each is read once from boot/Settings (the
// GORSE_<NAME> environment variable wins over the settings file) and validated; a bad override
// is logged by name only and the built-in value is kept. Values are secrets: never log them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

class Settings;

class ProtectSettings {
 public:
  static constexpr size_t kCryptKeyLength = 61;
  static constexpr size_t kDesKeyLength = 8;
  // 8 boxes x 4 rows x 16 entries, row after row as printed in FIPS 46-3; entries 0..15.
  static constexpr size_t kSBoxEntries = 8 * 64;
  using SBoxTable = std::array<uint8_t, kSBoxEntries>;

  // Setting names (keys of the settings file; environment variable GORSE_<name>).
  static constexpr std::string_view kCryptKeyName = "CRYPT_KEY";
  static constexpr std::string_view kDesKeyName = "DES_KEY";
  static constexpr std::string_view kDesSBoxName = "DES_SBOX";
  static constexpr std::string_view kBase32AlphabetName = "BASE32_ALPHABET";

  // The scrambler key: 61 printable ASCII characters without blanks. It is also the default
  // password of the local database, so every scrambled file and the database share it.
  static const std::string& CryptKey();
  // The key of the dictionary text cipher: 8 ASCII decimal digits.
  static const std::string& DesKey();
  // The substitution boxes of the dictionary text cipher.
  static const SBoxTable& DesSBoxes();
  // The 32 symbols of the base-32 codes, in value order.
  static const std::string& Base32Alphabet();

  // The compiled-in values.
  static std::string_view DefaultCryptKey();
  static std::string_view DefaultDesKey();
  static const SBoxTable& DefaultDesSBoxes();
  static std::string_view DefaultBase32Alphabet();

  // Validation rules, shared with the tools.
  static bool IsValidCryptKey(std::string_view key);
  static bool IsValidDesKey(std::string_view key);
  // 512 hexadecimal digits (one per entry); blanks, commas and line breaks between them are ignored.
  static std::optional<SBoxTable> ParseSBoxTable(std::string_view text);
  // Exactly the letters A-Z without L and O plus the digits 2-9, each once, in any order.
  static bool IsValidBase32Alphabet(std::string_view alphabet);

  // A setting given in the settings file or the environment whose value breaks its rule.
  struct InvalidOverride {
    std::string_view name;
    std::string_view rule;
  };
  // The invalid ones among `names`. The runtime falls back to the built-in
  // value for these; the tools refuse to run, since the key the user meant is not the one used.
  static std::vector<InvalidOverride> InvalidOverrides(const Settings& settings,
                                                       std::initializer_list<std::string_view> names);

  struct Values {
    std::string cryptKey;
    std::string desKey;
    SBoxTable desSBoxes;
    std::string base32Alphabet;
  };
  // Reads and validates all four from the given settings; what the cached accessors use.
  static Values Load(const Settings& settings);
};
