// The base of every engine object: a stable identity and a slot in the handle table that
// Ref<T> checks. Main thread only: objects are created, destroyed and resolved there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Index + generation into the handle table. A slot's generation moves on when its object is
// freed, so an old handle can never resolve to a newer object that reuses the slot.
struct ObjectHandle {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 never names a live object
  constexpr bool operator==(const ObjectHandle&) const = default;
};

class Object;

namespace detail {
struct HandleSlot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
// Grows only; freed slots are reused through a free list. Never shrinks, so resolving is an
// index check and a generation compare.
std::vector<HandleSlot>& HandleTable();

// Where the table's slots are now (moved on whenever the table grows): plain data set up before
// any code runs, so resolving needs no call and no first-use check (every Ref resolves here,
// scripts' objects on each member call).
struct HandleSlots {
  const HandleSlot* slots = nullptr;
  size_t size = 0;
};
inline constinit HandleSlots g_handleSlots;

inline Object* Resolve(ObjectHandle h) {
  if (h.index >= g_handleSlots.size) return nullptr;
  const HandleSlot& slot = g_handleSlots.slots[h.index];
  return slot.generation == h.generation ? slot.object : nullptr;
}
}  // namespace detail

class Object {
 public:
  Object();
  virtual ~Object();
  Object& operator=(const Object&) = delete;

  ObjectHandle handle() const { return m_handle; }
  // Unique for the process lifetime, never reused (unlike handle slots).
  int64_t InstanceId() const { return m_instanceId; }

  // Destroy() was called; the object goes away at the end of the frame. Callbacks stop at once.
  bool IsPendingDestroy() const { return m_pendingDestroy; }

  // Text for logs and errors: the object's name and kind.
  virtual std::string Describe() const;

  // Number of live objects (for leak checks in tests).
  static size_t LiveCount();

 protected:
  // A copy is a new object: fresh identity and handle, nothing pending (used by Instantiate).
  Object(const Object&) : Object() {}
  void MarkPendingDestroy() { m_pendingDestroy = true; }

 private:
  friend class Engine;
  friend class SceneObject;
  ObjectHandle m_handle;
  int64_t m_instanceId;
  bool m_pendingDestroy = false;
};

}  // namespace engine
