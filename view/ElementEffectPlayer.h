// ElementEffectPlayer: particle effects played by index at indexed places: index 203 is effect 3
// under place 2. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

namespace view {

class ElementEffectPlayer : public engine::Cloneable<ElementEffectPlayer> {
 public:
  std::vector<engine::Ref<engine::SceneObject>> Effects;   // templates
  std::vector<engine::Ref<engine::Transform>> EffectParents;  // places

  // A copy of Effects[index % 100] under EffectParents[index / 100] at local position 0 and
  // scale 1, its particle system started. Null when either is missing (a negative index too).
  engine::SceneObject* PlayEffect(int index);
  std::string TypeName() const override { return "ElementEffectPlayer"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(Effects); map.Remap(EffectParents); }
};

}  // namespace view
