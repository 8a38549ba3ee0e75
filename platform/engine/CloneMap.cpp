/*
 * Answers what a reference should become in a copied hierarchy. Add only appends; the first lookup
 * afterwards sorts the list and drops duplicates, and later lookups use binary search until
 * another Add.
 */
#include "platform/engine/CloneMap.h"

#include <algorithm>
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

namespace engine {

void CloneMap::Sort() const {
  if (m_sorted) return;
  // By original, then by order; of equal originals the last one is kept: a later Add wins.
  std::less<const Object*> before;
  std::sort(m_copies.begin(), m_copies.end(), [&](const Entry& a, const Entry& b) {
    return a.original != b.original ? before(a.original, b.original) : a.order < b.order;
  });
  // Running in reverse makes unique keep the highest order of each original and pack the survivors
  // at the back: A0, A1, B2 leaves A1, B2 there, and last.base() marks where they begin.
  auto last = std::unique(m_copies.rbegin(), m_copies.rend(), [](const Entry& a, const Entry& b) { return a.original == b.original; });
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
                             [](const Entry& entry, const Object* key) { return std::less<const Object*>()(entry.original, key); });
  if (it != m_copies.end() && it->original == o) return it->copy;
  return Inside(*o) ? nullptr : o;
}

bool CloneMap::Inside(const Object& o) const {
  const SceneObject* object = dynamic_cast<const SceneObject*>(&o);
  // A component is located through the object that owns it; other kinds of Object leave this null
  // and count as outside.
  if (object == nullptr)
    if (const auto* c = dynamic_cast<const Component*>(&o)) object = c->sceneObject();
  for (; object != nullptr; object = object->parent())
    if (object == m_root) return true;
  return false;
}

}  // namespace engine
