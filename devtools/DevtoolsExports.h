// This folder's rows of the export list: InGameProfiler's figures, window and Crash, and the
// tools' component kinds. A library of its own, so devtools/ never depends on the Lua bridge.
#pragma once

#include "platform/script/Registry.h"

void RegisterDevtoolsExports(script::Registry& registry);
