// CloneMap: what one Instantiate copied, original to copy. A copied component points its
// references through it, so that what referred into the original hierarchy refers into the
// copy and what referred outside it stays as it was. Lives for one Instantiate. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

namespace engine {

class SceneObject;

class CloneMap {
 public:
  // root: the object being copied (the top of the original hierarchy).
  explicit CloneMap(const SceneObject& root) : m_root(&root) {}
  CloneMap(const CloneMap&) = delete;
  CloneMap& operator=(const CloneMap&) = delete;

  // A later copy of the same original replaces the earlier one.
  void Add(const Object& original, Object& copy) {
    m_copies.push_back({&original, &copy, m_added++});
    m_sorted = false;
  }
  void Reserve(size_t n) { m_copies.reserve(n); }

  // The copy of o when one was made; o itself when o lies outside the copied hierarchy; null
  // when o lies inside it but has no copy (a kind Instantiate leaves out, or one on its way
  // out), since a copy must never reach into the original it was made from.
  Object* Map(Object* o) const;
  // Whether o is the copied root, under it, or a component of one of those.
  bool Inside(const Object& o) const;

  template <typename T>
  void Remap(Ref<T>& ref) const {
    T* o = ref.get();
    if (o == nullptr) return;
    Object* mapped = Map(o);
    if (mapped != o) ref = Ref<T>(dynamic_cast<T*>(mapped));
  }
  template <typename T>
  void Remap(std::vector<Ref<T>>& refs) const {
    for (Ref<T>& r : refs) Remap(r);
  }

  // Originals with a copy.
  size_t size() const;

 private:
  void Sort() const;

  const SceneObject* m_root;
  // Filled in copy order, looked up once the copy is built: a flat list sorted on the first
  // lookup costs one allocation per Instantiate where a hash map would cost one per entry.
  struct Entry {
    const Object* original;
    Object* copy;
    uint32_t order;  // of the Add, so that a later one wins
  };
  mutable std::vector<Entry> m_copies;
  mutable bool m_sorted = true;
  uint32_t m_added = 0;
};

}  // namespace engine
