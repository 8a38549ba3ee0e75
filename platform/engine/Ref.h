// Ref<T>: a weak, generation-checked handle on an engine object. Once the object is destroyed
// get() returns null and the Ref compares equal to nullptr; it never dangles. This is what
// scripts and long-lived host code keep instead of raw pointers. Main thread only.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/engine/Object.h"

namespace engine {

template <typename T>
class Ref {
 public:
  constexpr Ref() = default;
  constexpr Ref(std::nullptr_t) {}  // NOLINT: like a pointer
  Ref(T* object) : m_handle(object ? object->handle() : ObjectHandle{}) {}  // NOLINT

  // conjunction short-circuits, so copying a Ref of an incomplete type never asks is_base_of.
  template <typename U, typename = std::enable_if_t<
                            std::conjunction_v<std::negation<std::is_same<T, U>>, std::is_base_of<T, U>>>>
  Ref(const Ref<U>& other) : m_handle(other.handle()) {}  // NOLINT: upcast

  T* get() const {
    static_assert(std::is_base_of_v<Object, T>, "Ref<T> names engine objects only");
    return static_cast<T*>(detail::Resolve(m_handle));
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  ObjectHandle handle() const { return m_handle; }
  void reset() { m_handle = {}; }

  // A destroyed object equals nullptr; two Refs are equal when they name the same object,
  // or both name nothing alive.
  friend bool operator==(const Ref& r, std::nullptr_t) { return r.get() == nullptr; }
  template <typename U>
  friend bool operator==(const Ref& a, const Ref<U>& b) {
    Object* pa = a.get();
    Object* pb = b.get();
    return pa == pb;
  }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  ObjectHandle m_handle;
};

// Dynamic downcast of a Ref, null when the object is gone or of another type.
template <typename T, typename U>
Ref<T> RefCast(const Ref<U>& r) {
  return Ref<T>(dynamic_cast<T*>(r.get()));
}

}  // namespace engine
