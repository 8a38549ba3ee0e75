// RaycastWithHit: ray casts that return their hit record, for scripts, which cannot receive
// results through output parameters. Nothing hit: an all-zero record with no collider.
#pragma once

#include <cstdint>

#include "platform/engine/Math.h"
#include "platform/engine/Physics.h"

namespace view {

class RaycastWithHit {
 public:
  // 3D, unlimited length, the default raycast layers.
  static engine::RaycastHit Raycast(const engine::Ray& ray);
  static engine::RaycastHit RaycastWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, uint32_t layerMask);
  // A 2D ray in the XY plane.
  static engine::RaycastHit2D Raycast2D(engine::Vector2 origin, engine::Vector2 direction);
  // A 3D ray against 2D colliders: the nearest one it crosses.
  static engine::RaycastHit2D Raycast2DWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, uint32_t layerMask);
};

}  // namespace view
