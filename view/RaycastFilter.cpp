/*
 * Tests a screen position by casting a ray into the 2D world against one named layer. The
 * one-argument form picks the camera from the canvas and hands over to the other, which inverts
 * the result: a collider hit means the graphic is not hit.
 */
#include "view/RaycastFilter.h"

#include "platform/engine/Canvas.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Physics.h"
#include "platform/engine/SceneObject.h"
#include "view/RaycastWithHit.h"

namespace view {

bool RaycastFilter::IsRaycastLocationValid(engine::Vector2 screenPosition, const engine::Camera* eventCamera) const {
  if (eventCamera == nullptr) return true;
  engine::Ray ray = engine::ScreenPointToRay(*eventCamera, screenPosition);
  // An empty or unknown name gives an empty mask, which hits nothing.
  uint32_t mask = engine::LayerMask::GetMask({FilterLayerName});
  return !RaycastWithHit::Raycast2DWithLengthAndLayerMask(ray, engine::kInfinity, mask);
}

bool RaycastFilter::IsRaycastLocationValid(engine::Vector2 screenPosition) const {
  const engine::Camera* eventCamera = nullptr;
  if (engine::Canvas* canvas = sceneObject()->GetComponentInParent<engine::Canvas>()) {
    // The root canvas decides the render mode, also for nested canvases; without a canvas the
    // camera stays null and every position is valid.
    engine::Canvas* root = canvas->rootCanvas();
    if (root != nullptr && root->renderMode != engine::RenderMode::ScreenSpaceOverlay) eventCamera = engine::Camera::main();
  }
  return IsRaycastLocationValid(screenPosition, eventCamera);
}

}  // namespace view
