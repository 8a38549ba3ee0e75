/*
 * Hands a pointer event on from one object to another under the same pointer position. The Pass
 * methods each fix an event kind and go to PassEvent, which casts a fresh ray at the event's
 * position and walks the hits with GetNextRaycastSceneObject until an object can handle that kind.
 * Nothing is kept between calls.
 */
#include "lua/PointerEventDataExt.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/ExecuteEvents.h"
#include "platform/engine/Log.h"

using engine::EventKind;

bool PointerEventDataExt::PassClickEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::PointerClick, go); }
bool PointerEventDataExt::PassDragEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::Drag, go); }
bool PointerEventDataExt::PassPointerDownEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::PointerDown, go); }
bool PointerEventDataExt::PassPointerUpEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::PointerUp, go); }
bool PointerEventDataExt::PassBeginDragEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::BeginDrag, go); }
bool PointerEventDataExt::PassEndDragEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::EndDrag, go); }
bool PointerEventDataExt::PassPointerExitEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::PointerExit, go); }
bool PointerEventDataExt::PassScrollEvent(engine::PointerEventData& d, engine::SceneObject* go) { return PassEvent(d, EventKind::Scroll, go); }

engine::SceneObject* PointerEventDataExt::GetNextRaycastSceneObject(const std::vector<engine::RaycastResult>& hits,
                                                                    const engine::SceneObject* curGo) {
  // Repeated hits on curGo are skipped: for hits A, A, B and curGo A, the search stops at the
  // first A, passes over the second and returns B.
  auto it = std::find_if(hits.begin(), hits.end(), [curGo](const auto& h) { return h.object.get() == curGo; });
  if (it == hits.end()) return hits.empty() ? nullptr : hits.front().object.get();
  for (++it; it != hits.end(); ++it) {
    engine::SceneObject* o = it->object.get();
    if (o != curGo) return o;
  }
  return nullptr;
}

bool PointerEventDataExt::PassEvent(engine::PointerEventData& data, EventKind kind, engine::SceneObject* go) {
  if (go == nullptr) {
    engine::Log::Error("PassEvent failed, go = null");
    return false;
  }
  // Event data without an event system falls back to the current engine's; with no engine either
  // there is nothing to cast the ray with, so the event is not passed.
  engine::EventSystem* events = data.eventSystem;
  if (events == nullptr) {
    engine::Engine* current = engine::Engine::Current();
    if (current == nullptr) return false;
    events = &current->events();
  }
  std::vector<engine::RaycastResult> hits = events->RaycastAll(data.position);
  if (hits.empty()) return false;
  // The walk can come back to an object it has already left when an object occurs twice with
  // another between; an object seen once ends the walk, so it never cycles.
  std::vector<const engine::SceneObject*> visited{go};
  const engine::SceneObject* current = go;
  while (true) {
    engine::SceneObject* next = GetNextRaycastSceneObject(hits, current);
    if (next == nullptr) return false;
    // Because go is in the list from the start, the event is never handed back to the object that
    // passes it on.
    if (std::find(visited.begin(), visited.end(), next) != visited.end()) return false;
    // Only the first capable object gets the event. True means that such an object was found; what
    // Execute returns is not looked at.
    if (engine::ExecuteEvents::CanHandle(next, kind)) {
      engine::ExecuteEvents::Execute(next, data, kind);
      return true;
    }
    visited.push_back(next);
    current = next;
  }
}
