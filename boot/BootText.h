// What the boot chain's own screens (loading line, logo, error and restart windows) take
// from the language and game-text models: texts by key (the key itself while the game-text
// model is absent), whether the language model has loaded, the current title logo's short
// name. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lua/ScriptValue.h"

std::string BootText(std::string_view key, const std::vector<ScriptValue>& arguments = {});
bool LanguageModelLoaded();
std::string TitleLogoShortName();
