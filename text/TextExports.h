// This folder's rows of the export list: the game text model, the language model and the
// localized text component (a library of their own, so text/ never depends on the Lua bridge).
#pragma once

#include "platform/script/Registry.h"

void RegisterTextExports(script::Registry& registry);
