// ExecuteEvents: delivery of one UI event to the handler components of an object, and the
// walk up the hierarchy to the first object that takes it. Main thread only.
#pragma once

#include "platform/engine/EventHandlers.h"

namespace engine {

class SceneObject;

class ExecuteEvents {
 public:
  // Runs the handler of this kind on every active-and-enabled component of target that
  // implements it and accepts the kind. True if at least one ran. A handler that throws is
  // logged with the object's name; the others still run.
  static bool Execute(SceneObject* target, BaseEventData& data, EventKind kind);
  // Whether target has a component that would take the kind.
  static bool CanHandle(const SceneObject* target, EventKind kind);
  // The first of target and its parents that can take the kind, or null.
  static SceneObject* GetEventHandler(SceneObject* target, EventKind kind);
  // Executes on GetEventHandler(target, kind); returns the object that took it, or null.
  static SceneObject* ExecuteHierarchy(SceneObject* target, BaseEventData& data, EventKind kind);
};

}  // namespace engine
