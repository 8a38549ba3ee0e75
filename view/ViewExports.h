// This folder's rows of the export list: the culling controllers (a library of their own, so
// view/ never depends on the Lua bridge).
#pragma once

#include "platform/script/Registry.h"

void RegisterViewExports(script::Registry& registry);
