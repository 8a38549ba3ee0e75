// A named reference from the scene into scripts: a scene object, a component or an asset.
#pragma once

#include <string>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

struct ObjectReference {
  std::string name;
  engine::Ref<engine::Object> value;  // may be absent (or destroyed)
};
