// This folder's rows of the export list: the culling controllers, and the motion and camera
// helpers (BezierMove2D with BezierConfig and its enumerations, EaseSlider, the transform
// extensions joined to Transform's own members). A library of its own, so view/ never depends
// on the Lua bridge.
#pragma once

#include "platform/script/Registry.h"

void RegisterViewExports(script::Registry& registry);
// The layout, raycast and object helpers (ViewExportsLayout.cpp); RegisterViewExports calls it.
void RegisterViewLayoutExports(script::Registry& registry);
