/*
 * Passes the referenced scene object to the engine for destruction.
 */
#include "view/ObjectDestroyer.h"

#include "platform/engine/Engine.h"

namespace view {

void ObjectDestroyer::DestroyObject() {
  if (engine::SceneObject* o = obj.get()) engine().Destroy(o);
}

}  // namespace view
