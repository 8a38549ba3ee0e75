// Component: behaviour attached to a scene object, with the engine's lifecycle hooks.
// Owned by its SceneObject; the Engine calls the hooks on the main thread in this order:
//
//   Awake        once, when the object is first active in the hierarchy (even if disabled)
//   OnEnable     each time the component becomes active-and-enabled
//   Start        once, before the component's first FixedUpdate/Update (at the next frame's start pass)
//   FixedUpdate  once per physics step (0, 1 or more per frame)
//   Update       once per frame
//   LateUpdate   once per frame, after every Update, routine and tween
//   OnApplicationPause/Focus  when injected; OnApplicationQuit once, before teardown
//   OnDisable    each time it stops being active-and-enabled (always before OnDestroy)
//   OnDestroy    once, at end of frame after Destroy(), only if Awake ran
//
// A hook that throws is logged with the object's name; that component gets no further calls
// in the same frame. See platform/engine/README.md for the whole frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

namespace engine {

class SceneObject;
class Transform;
class Engine;
class ComponentArena;
class Component;
class CloneMap;

// Ends a component the way it was made: from the Engine's arena, or from the heap.
struct ComponentDeleter {
  void operator()(Component* c) const;
};
using ComponentPtr = std::unique_ptr<Component, ComponentDeleter>;

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;
  Component& operator=(const Component&) = delete;

  SceneObject* sceneObject() const { return m_object; }
  Transform* transform() const;
  Engine& engine() const;

  bool enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // Enabled, on an object active in the hierarchy, not pending destruction.
  bool IsActiveAndEnabled() const { return m_activeAndEnabled; }

  // The type as logs show it; script-bound components answer their script class name.
  virtual std::string TypeName() const;
  // "ObjectName (TypeName)".
  std::string Describe() const override;

 protected:
  // Copies the component's own settings only: the copy belongs to no object yet and has run
  // no hook. Derive from Cloneable<T> to let Instantiate copy a component.
  Component(const Component& other) : Object(other), m_enabled(other.m_enabled) {}
  // Adds a copy of this component to target (Instantiate) and returns it. Null: this kind is
  // not copied.
  virtual Component* CloneInto(SceneObject& /*target*/) const { return nullptr; }
  // Called on a copy once the whole hierarchy is copied, before any hook runs: a component that
  // holds references to objects or components passes each through map.Remap, so that those
  // inside the copied hierarchy name their copies and those outside stay.
  virtual void RemapReferences(const CloneMap& /*map*/) {}
  // Objects this component made for itself while running (an open drop-down list, a recycling
  // list's rows) that a copy must not share or inherit: Instantiate leaves them and their
  // children out of the copy (a reference to one is cleared), and the copy makes its own.
  virtual void ObjectsMadeAtRunTime(std::vector<const SceneObject*>& /*out*/) const {}

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class Engine;
  friend class SceneObject;
  friend struct ComponentDeleter;
  template <typename, typename>
  friend class Cloneable;

  SceneObject* m_object = nullptr;
  ComponentArena* m_arena = nullptr;  // null: allocated with new
  uint32_t m_allocSize = 0;
  bool m_enabled = true;
  bool m_activeAndEnabled = false;
  bool m_awoken = false;
  bool m_started = false;
  bool m_startQueued = false;
  bool m_destroyed = false;  // OnDestroy has run (or is running)
  bool m_faulted = false;  // a hook threw this frame: no further hooks until the next frame
  // Index of this component's entry in the Engine's dispatch list.
  uint32_t m_slot = UINT32_MAX;
};

// Makes a component copyable by Instantiate through its copy constructor:
//   class Spinner : public engine::Cloneable<Spinner> { float speed = 90; ... };
template <typename Derived, typename Base = Component>
class Cloneable : public Base {
 public:
  using Base::Base;

 protected:
  Component* CloneInto(SceneObject& target) const override;  // defined in SceneObject.h
};

}  // namespace engine
