// ObjectDestroyer: destroys the scene object it names when the scene asks (an animation event
// or a button's click calls DestroyObject).
#pragma once

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"

namespace view {

class ObjectDestroyer : public engine::Cloneable<ObjectDestroyer> {
 public:
  engine::Ref<engine::SceneObject> obj;
  // Deferred to the end of the frame; nothing happens when obj is unset or already gone.
  void DestroyObject();
  std::string TypeName() const override { return "ObjectDestroyer"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(obj); }
};

}  // namespace view
