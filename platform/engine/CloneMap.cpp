#include "platform/engine/CloneMap.h"

#include <algorithm>
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

namespace engine {

void CloneMap::Sort() const {
  if (m_sorted) return;
  // Stable, then the last of equal originals kept: a later Add wins.
  std::stable_sort(m_copies.begin(), m_copies.end(), [](const auto& a, const auto& b) { return std::less<const Object*>()(a.first, b.first); });
  auto last = std::unique(m_copies.rbegin(), m_copies.rend(), [](const auto& a, const auto& b) { return a.first == b.first; });
  m_copies.erase(m_copies.begin(), last.base());
  m_sorted = true;
}

size_t CloneMap::size() const {
  Sort();
  return m_copies.size();
}

Object* CloneMap::Map(Object* o) const {
  if (o == nullptr) return nullptr;
  Sort();
  auto it = std::lower_bound(m_copies.begin(), m_copies.end(), static_cast<const Object*>(o),
                             [](const auto& entry, const Object* key) { return std::less<const Object*>()(entry.first, key); });
  if (it != m_copies.end() && it->first == o) return it->second;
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
