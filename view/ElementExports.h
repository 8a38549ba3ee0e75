// The script rows of the element icons and shaped texts (ElementInUI, ArtText), part of the
// view exports library.
#pragma once

#include "platform/script/Registry.h"

void RegisterElementExports(script::Registry& registry);
