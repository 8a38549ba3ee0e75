#include "platform/engine/CloneMap.h"

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

namespace engine {

Object* CloneMap::Map(Object* o) const {
  if (o == nullptr) return nullptr;
  auto it = m_copies.find(o);
  if (it != m_copies.end()) return it->second;
  return Inside(*o) ? nullptr : o;
}

bool CloneMap::Inside(const Object& o) const {
  const SceneObject* object = dynamic_cast<const SceneObject*>(&o);
  if (object == nullptr)
    if (const auto* c = dynamic_cast<const Component*>(&o)) object = c->sceneObject();
  for (; object != nullptr; object = object->parent())
    if (object == m_root) return true;
  return false;
}

}  // namespace engine
