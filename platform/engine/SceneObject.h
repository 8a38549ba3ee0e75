// SceneObject: a named node of a scene with an active flag, tag, layer, one transform, its
// components (owned) and its children. Created and destroyed through the Engine; main thread.
#pragma once

#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Transform.h"

namespace engine {

class Engine;
class Scene;

class SceneObject final : public Object {
 public:
  ~SceneObject() override;

  const std::string& name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return m_tag == tag; }
  // 0..31 (see LayerMask); out-of-range values are refused.
  int layer() const { return m_layer; }
  bool SetLayer(int layer) {
    if (layer < 0 || layer > 31) return false;
    m_layer = layer;
    return true;
  }

  // Own flag, and whether this and every ancestor are active.
  bool activeSelf() const { return m_activeSelf; }
  bool activeInHierarchy() const { return m_activeInHierarchy; }
  // Runs Awake/OnEnable or OnDisable on the components of every object whose activeInHierarchy
  // changes, parents before children, components in the order they were added.
  void SetActive(bool active);

  Transform* transform() const { return m_transform.get(); }
  // Null unless created as a UI object.
  class RectTransform* rectTransform() const;

  Scene* scene() const { return m_scene; }
  Engine& engine() const { return *m_engine; }

  SceneObject* parent() const { return m_parent; }
  std::span<SceneObject* const> children() const { return m_children; }
  size_t childCount() const { return m_children.size(); }
  SceneObject* GetChild(size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
  // Index among the parent's children (or among the scene's roots).
  size_t GetSiblingIndex() const;
  void SetSiblingIndex(size_t index);
  // Moves this object under parent (null: to the root of its scene). With worldPositionStays
  // the world position, rotation and scale are kept. A parent in another scene moves the
  // object (and its children) to that scene. Refused (false) for a cycle or a destroyed parent.
  bool SetParent(SceneObject* parent, bool worldPositionStays = true);
  bool IsChildOf(const SceneObject* ancestor) const;
  SceneObject* root();
  // Child by path of names separated by '/', like "Panel/Button".
  SceneObject* FindChild(std::string_view path) const;

  // Constructs T, attaches it and, if this object is active, runs its Awake and OnEnable
  // before returning. Start comes at the next start pass.
  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T> && !std::is_base_of_v<Transform, T>);
    if constexpr (alignof(T) > 16) {
      return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    } else {
      void* block = AllocateComponent(sizeof(T));
      T* raw;
      try {
        raw = ::new (block) T(std::forward<Args>(args)...);
      } catch (...) {
        FreeComponent(block, sizeof(T));
        throw;
      }
      Attach(Adopt(raw, sizeof(T)));
      return raw;
    }
  }
  // Copy of a component (what Cloneable<T> uses for Instantiate).
  template <typename T>
  T* AddComponentCopy(const T& original) {
    return AddComponent<T>(original);
  }
  Component* AddComponent(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    Attach(ComponentPtr(component.release()));
    return raw;
  }

  // First component of type T (the transform included), skipping ones pending destruction.
  template <typename T>
  T* GetComponent() const {
    if (auto* t = dynamic_cast<T*>(m_transform.get())) return t;
    for (const auto& c : m_components)
      if (!c->IsPendingDestroy())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  void GetComponents(std::vector<T*>& out) const {
    if (auto* t = dynamic_cast<T*>(m_transform.get())) out.push_back(t);
    for (const auto& c : m_components)
      if (!c->IsPendingDestroy())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  template <typename T>
  T* GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->m_parent)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !m_activeInHierarchy) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (SceneObject* child : m_children)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  // Components in order of addition (not the transform).
  size_t componentCount() const { return m_components.size(); }
  Component* componentAt(size_t i) const { return m_components[i].get(); }

  std::string Describe() const override { return m_name; }

 private:
  friend class Engine;
  friend class SceneManager;
  friend class Scene;
  SceneObject(Engine& engine, std::string name, bool ui);

  void* AllocateComponent(size_t size);
  void FreeComponent(void* block, size_t size);
  ComponentPtr Adopt(Component* c, size_t size);
  void Attach(ComponentPtr component);
  void UpdateActiveInHierarchy(bool parentActive);
  std::vector<SceneObject*>& SiblingList();
  void MoveToScene(Scene* scene);

  Engine* m_engine;
  std::string m_name;
  std::string m_tag = "Untagged";
  int m_layer = 0;
  bool m_activeSelf = true;
  bool m_activeInHierarchy = false;  // false until the engine places the object in a scene
  std::unique_ptr<Transform> m_transform;
  std::vector<ComponentPtr> m_components;
  SceneObject* m_parent = nullptr;
  std::vector<SceneObject*> m_children;
  Scene* m_scene = nullptr;
};

template <typename Derived, typename Base>
Component* Cloneable<Derived, Base>::CloneInto(SceneObject& target) const {
  return target.AddComponentCopy(static_cast<const Derived&>(*this));
}

}  // namespace engine
