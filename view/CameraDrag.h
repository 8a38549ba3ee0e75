// CameraDrag: the main camera follows a finger dragged over the scene (an orthographic camera:
// one screen pixel is 1 / mScreenFactor world units), and the input surface can be closed.
// Takes press, drag and release from the event system on its object. Main thread.
#pragma once

#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace view {

class CameraDrag : public engine::Cloneable<CameraDrag>,
                   public engine::IPointerDownHandler,
                   public engine::IDragHandler,
                   public engine::IPointerUpHandler {
 public:
  CameraDrag() = default;
  // A copy (Instantiate) takes the factor and the input surface (the copy's own when it was
  // copied with it); a drag in progress stays with the original.
  CameraDrag(const CameraDrag& o)
      : engine::IEventSystemHandler(o), engine::Cloneable<CameraDrag>(o), engine::IPointerDownHandler(o), engine::IDragHandler(o),
        engine::IPointerUpHandler(o), mScreenFactor(o.mScreenFactor), IslandInput(o.IslandInput) {}

  // (0, 0): no drag in progress (so a press exactly at pixel (0, 0) starts none).
  engine::Vector2 mStartTouchPos;
  engine::Vector3 mStartCameraPos;
  float mScreenFactor = 0;
  // The input surface OnCloseInput turns off.
  engine::Ref<engine::SceneObject> IslandInput;

  void OnPointerDown(engine::PointerEventData& data) override;
  void OnDrag(engine::PointerEventData& data) override;
  void OnPointerUp(engine::PointerEventData& data) override;
  void OnCloseInput();
  std::string TypeName() const override { return "CameraDrag"; }

 protected:
  void Update() override;
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(IslandInput); }
};

}  // namespace view
