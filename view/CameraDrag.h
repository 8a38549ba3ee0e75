// CameraDrag: the main camera follows a finger dragged over the scene (an orthographic camera:
// one screen pixel is 1 / mScreenFactor world units), and the input surface can be closed.
// Takes press, drag and release from the event system on its object. Main thread.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace view {

class CameraDrag : public engine::Component,
                   public engine::IPointerDownHandler,
                   public engine::IDragHandler,
                   public engine::IPointerUpHandler {
 public:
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
};

}  // namespace view
