// Script rows of the classes that live in boot/ (the application manager). They join the
// host's registry through the "app" module, since the export list in lua/ sits below boot/.
#pragma once

#include "platform/script/Registry.h"

void RegisterBootExports(script::Registry& registry);
