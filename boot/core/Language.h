// The game's languages and their text form (the value names, which prefs store and scripts
// see). Shared by the language model and the support desk, so it sits below both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class Language : int32_t {
  ZH_CN = 0,
  ZH_TW = 1,
  EN_US = 2,
  ES = 3,
  FR = 4,
  DE = 5,
  RU = 6,
  KO = 7,
  JA = 8,
  PT = 9,
  IT = 10,
};

inline constexpr std::array<Language, 11> kAllLanguages = {
    Language::ZH_CN, Language::ZH_TW, Language::EN_US, Language::ES, Language::FR, Language::DE,
    Language::RU,    Language::KO,    Language::JA,    Language::PT, Language::IT};

// "EN_US" for Language::EN_US; "" for a value outside the enumeration.
std::string_view LanguageName(Language language);
// The language whose name equals text exactly (case-sensitive, no trimming), or nothing.
std::optional<Language> LanguageFromName(std::string_view text);
bool IsCJKLanguage(Language language);
