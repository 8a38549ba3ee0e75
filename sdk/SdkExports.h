// Script rows of the device queries, the crash-log facade and the build configuration (a
// library of its own, so sdk/ never depends on the Lua bridge).
#pragma once

#include "platform/script/Registry.h"

void RegisterSdkExports(script::Registry& registry);
