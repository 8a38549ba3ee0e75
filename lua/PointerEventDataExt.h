// PointerEventDataExt: lets a script pass a pointer event on to the next object under the
// pointer (the one below the object that handled it). Main thread only.
#pragma once

#include <vector>

#include "platform/engine/SceneObject.h"  // EventHandlers.h needs it complete
#include "platform/engine/EventHandlers.h"

namespace engine {
class SceneObject;
}

class PointerEventDataExt {
 public:
  static bool PassClickEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassDragEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassPointerDownEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassPointerUpEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassBeginDragEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassEndDragEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassPointerExitEvent(engine::PointerEventData& data, engine::SceneObject* go);
  static bool PassScrollEvent(engine::PointerEventData& data, engine::SceneObject* go);

  // The object of the first hit after the first hit on curGo that is not curGo; the first
  // hit's object when curGo is in no hit; null when there is none.
  static engine::SceneObject* GetNextRaycastSceneObject(const std::vector<engine::RaycastResult>& raycastResults,
                                                        const engine::SceneObject* curGo);

  static bool PassEvent(engine::PointerEventData& data, engine::EventKind kind, engine::SceneObject* go);
};
