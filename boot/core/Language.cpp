/*
 * Converts languages to and from their names through one table, and tells which are Chinese,
 * Korean or Japanese.
 */
#include "boot/core/Language.h"

namespace {

// Indexed by enum value, so the order must match: KO is 7 and kNames[7] is "KO".
constexpr std::string_view kNames[] = {"ZH_CN", "ZH_TW", "EN_US", "ES", "FR", "DE", "RU", "KO", "JA", "PT", "IT"};

}  // namespace

std::string_view LanguageName(Language language) {
  auto i = static_cast<int32_t>(language);
  return i >= 0 && i < static_cast<int32_t>(std::size(kNames)) ? kNames[i] : std::string_view{};
}

std::optional<Language> LanguageFromName(std::string_view text) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == text) return static_cast<Language>(i);
  return std::nullopt;
}

bool IsCJKLanguage(Language language) {
  return language == Language::ZH_CN || language == Language::ZH_TW || language == Language::KO ||
         language == Language::JA;
}
