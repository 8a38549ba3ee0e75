/*
 * Forwards each cast to the engine's 3D or 2D physics and hands the resulting hit record back by
 * value, keeping no state between calls.
 */
#include "view/RaycastWithHit.h"

namespace view {

engine::RaycastHit RaycastWithHit::Raycast(const engine::Ray& ray) {
  engine::RaycastHit hit;
  // Only hit goes back to the caller, so a miss has to be read from the record itself.
  engine::Physics::Raycast(ray, hit);
  return hit;
}

engine::RaycastHit RaycastWithHit::RaycastWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, uint32_t layerMask) {
  engine::RaycastHit hit;
  engine::Physics::Raycast(ray, hit, maxDistance, layerMask);
  return hit;
}

engine::RaycastHit2D RaycastWithHit::Raycast2D(engine::Vector2 origin, engine::Vector2 direction) {
  return engine::Physics2D::Raycast(origin, direction);
}

engine::RaycastHit2D RaycastWithHit::Raycast2DWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, uint32_t layerMask) {
  return engine::Physics2D::GetRayIntersection(ray, maxDistance, layerMask);
}

}  // namespace view
