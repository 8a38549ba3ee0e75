// The export list: every host class and enumeration that scripts see, built from each
// subsystem's registration function (see platform/script/README.md).
#pragma once

#include "platform/script/Registry.h"

namespace lua {

// Adds every row to registry (a host that owns its registry; environments keep what they use).
void AddExportRows(script::Registry& registry);
// The process-wide list, for managers not given one of their own.
const script::Registry& ExportList();

}  // namespace lua

// This folder's rows (LuaEventTrigger, AssetRefContainer, the engine facilities scripts use).
void RegisterLuaExports(script::Registry& registry);
