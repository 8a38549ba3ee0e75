// Boot-chain lookups in the language and game-text models.
#include "boot/BootText.h"

std::string BootText(std::string_view key, const std::vector<ScriptValue>& /*arguments*/) {
  return std::string(key);
}

bool LanguageModelLoaded() { return true; }

std::string TitleLogoShortName() { return {}; }
