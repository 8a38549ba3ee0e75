// RaycastFilter: the UI hit-test filter of the graphic it sits on. A pointer over a 2D collider
// of the layer FilterLayerName does not hit the graphic: it passes through to the world below.
#pragma once

#include <string>

#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/EventHandlers.h"

namespace view {

class RaycastFilter : public engine::Cloneable<RaycastFilter>, public engine::ICanvasRaycastFilter {
 public:
  std::string FilterLayerName;

  // Whether screenPosition (pixels, bottom-left origin) counts as hitting the graphic. With no
  // event camera every position does.
  bool IsRaycastLocationValid(engine::Vector2 screenPosition, const engine::Camera* eventCamera) const;
  // What the event system asks: the event camera is the one the canvas above draws with. An
  // overlay canvas has none; a camera-space canvas draws with the main camera here.
  bool IsRaycastLocationValid(engine::Vector2 screenPosition) const override;

  std::string TypeName() const override { return "RaycastFilter"; }
};

}  // namespace view
