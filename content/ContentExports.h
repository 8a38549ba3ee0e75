// This folder's rows of the export list: the asset loader, the content update manager, the
// data configuration, CDN text and remote images (a library of their own, so content/ never
// depends on the Lua bridge).
#pragma once

#include "platform/script/Registry.h"

void RegisterContentExports(script::Registry& registry);
