// The render effects' rows of the export list: RoleTexture's face layers and UIOutline's mesh
// hook and fields. Joined to the rest of this folder's rows by RegisterViewExports.
#pragma once

#include "platform/script/Registry.h"

void RegisterEffectExports(script::Registry& registry);
