// The export list: every host class and enumeration that scripts see, built once on first use
// from each subsystem's registration function (see platform/script/README.md).
#pragma once

#include "platform/script/Registry.h"

namespace lua {

const script::Registry& ExportList();

}  // namespace lua

// This folder's rows (LuaEventTrigger, AssetRefContainer, the engine facilities scripts use).
void RegisterLuaExports(script::Registry& registry);
