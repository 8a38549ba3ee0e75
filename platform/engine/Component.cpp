/*
 * Implements how a component is freed, switched on and off, and described in logs. SetEnabled
 * records the flag and leaves the hook calls to the Engine.
 */
#include "platform/engine/Component.h"

#include <typeinfo>

#include "platform/engine/ComponentArena.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace engine {

namespace detail {
std::string DemangledTypeName(const std::type_info& type);
}

void ComponentDeleter::operator()(Component* c) const {
  if (!c) return;
  if (ComponentArena* arena = c->m_arena) {
    // Read before the destructor runs, since the member no longer exists afterwards and the arena
    // needs the size.
    size_t size = c->m_allocSize;
    c->~Component();
    arena->Free(c, size);
  } else {
    delete c;
  }
}

Transform* Component::transform() const { return m_object ? m_object->transform() : nullptr; }

// Needs an attached component: unlike transform(), this has no null to return.
Engine& Component::engine() const { return m_object->engine(); }

void Component::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  if (!m_object) return;
  // OnDisable only after an OnEnable; OnEnable only once awake, on an active object. Toggling
  // inside Awake therefore leaves the pair balanced.
  if (!enabled && m_activeAndEnabled)
    m_object->engine().Disable(this);
  else if (enabled && m_awoken && !m_activeAndEnabled && m_object->activeInHierarchy() && !IsPendingDestroy())
    m_object->engine().Enable(this);
}

// typeid on the dereferenced object gives its most derived type, so subclasses get their own name
// without an override.
std::string Component::TypeName() const { return detail::DemangledTypeName(typeid(*this)); }

std::string Component::Describe() const {
  return (m_object ? m_object->name() : std::string("<detached>")) + " (" + TypeName() + ")";
}

}  // namespace engine
