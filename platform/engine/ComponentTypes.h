// ComponentTypes: engine component kinds by name, so content that names a type as text (scripts:
// go:AddComponent("Image")) can add and find components. Kinds that are only bases (Graphic,
// Transform) can be found but not added. Main thread; registrations happen at start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/SceneObject.h"

namespace engine {

class ComponentTypes {
 public:
  using Adder = Component* (*)(SceneObject&);
  using Matcher = bool (*)(const Component&);

  template <typename T>
  static void Register(std::string name, bool addable = true) {
    Adder add = nullptr;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T> && !std::is_base_of_v<Transform, T>) {
      if (addable) add = [](SceneObject& o) -> Component* { return o.AddComponent<T>(); };
    }
    Add(std::move(name), add, [](const Component& c) {
      if constexpr (std::is_same_v<T, Component>) return true;
      else return dynamic_cast<const T*>(&c) != nullptr;
    });
  }

  // Null for an unknown or base-only name, or a destroyed object.
  static Component* AddByName(SceneObject& object, std::string_view name);
  // First component of that kind (the transform included), skipping ones pending destruction.
  static Component* GetByName(const SceneObject& object, std::string_view name);
  static void GetAllByName(const SceneObject& object, std::string_view name, std::vector<Component*>& out);
  static Component* GetInChildrenByName(const SceneObject& object, std::string_view name, bool includeInactive);
  static Component* GetInParentByName(const SceneObject& object, std::string_view name);
  static bool Known(std::string_view name);
  static std::vector<std::string> Names();

 private:
  static void Add(std::string name, Adder add, Matcher match);
};

}  // namespace engine
