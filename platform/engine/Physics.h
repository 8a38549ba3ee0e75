// Colliders and ray casts. 3D: boxes and spheres; 2D: boxes and circles in the XY plane at
// their object's depth. Shapes follow their object's world pose (position, rotation, scale).
// Casts see colliders that are active and enabled on a layer in the mask, nearest first; a ray
// that starts inside a 2D collider hits it at distance 0, as 2D queries do. Main thread.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace engine {

class Camera;

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};  // unit length (normalised on construction; zero stays zero)
  Ray() = default;
  Ray(Vector3 o, Vector3 d);
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// The ray from the camera through a screen point (pixels, bottom-left origin).
Ray ScreenPointToRay(const Camera& camera, Vector2 screenPoint);

class Collider : public Component {
 public:
  bool isTrigger = false;
  // Distance along the ray to the shape's surface and the world normal there.
  virtual bool IntersectRay(const Ray& ray, float& distance, Vector3& normal) const = 0;
};

class BoxCollider : public Cloneable<BoxCollider, Collider> {
 public:
  Vector3 center;
  Vector3 size{1, 1, 1};
  bool IntersectRay(const Ray& ray, float& distance, Vector3& normal) const override;
  std::string TypeName() const override { return "BoxCollider"; }
};

class SphereCollider : public Cloneable<SphereCollider, Collider> {
 public:
  Vector3 center;
  float radius = 0.5f;  // times the largest axis of the object's scale
  bool IntersectRay(const Ray& ray, float& distance, Vector3& normal) const override;
  std::string TypeName() const override { return "SphereCollider"; }
};

class Collider2D : public Component {
 public:
  Vector2 offset;
  bool isTrigger = false;
  // Whether a world point (its x and y) lies inside the shape.
  virtual bool OverlapPoint(Vector2 world) const = 0;
  // Entry distance of a 2D ray (unit direction); 0 when the origin is inside.
  virtual bool IntersectRay2D(Vector2 origin, Vector2 direction, float& distance, Vector2& normal) const = 0;
};

class BoxCollider2D : public Cloneable<BoxCollider2D, Collider2D> {
 public:
  Vector2 size{1, 1};
  bool OverlapPoint(Vector2 world) const override;
  bool IntersectRay2D(Vector2 origin, Vector2 direction, float& distance, Vector2& normal) const override;
  std::string TypeName() const override { return "BoxCollider2D"; }
};

class CircleCollider2D : public Cloneable<CircleCollider2D, Collider2D> {
 public:
  float radius = 0.5f;
  bool OverlapPoint(Vector2 world) const override;
  bool IntersectRay2D(Vector2 origin, Vector2 direction, float& distance, Vector2& normal) const override;
  std::string TypeName() const override { return "CircleCollider2D"; }
};

// All zero, no collider, when nothing was hit. The collider is a weak handle, so a record kept
// past the collider's destruction (a script holds hits across frames) reads as no collider.
struct RaycastHit {
  Ref<Collider> collider;
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  explicit operator bool() const { return collider != nullptr; }
};

struct RaycastHit2D {
  Ref<Collider2D> collider;
  Vector2 point;
  Vector2 normal;
  float distance = 0;
  float fraction = 0;  // distance / the cast's length (0 for unlimited casts)
  explicit operator bool() const { return collider != nullptr; }
};

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

class Physics {
 public:
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                      uint32_t layerMask = LayerMask::kDefaultRaycastLayers, bool hitTriggers = true);
  // Every hit, nearest first.
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            uint32_t layerMask = LayerMask::kDefaultRaycastLayers);
};

class Physics2D {
 public:
  static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = kInfinity,
                              uint32_t layerMask = LayerMask::kDefaultRaycastLayers);
  // A 3D ray against 2D colliders: where it crosses each collider's plane.
  static RaycastHit2D GetRayIntersection(const Ray& ray, float distance = kInfinity,
                                         uint32_t layerMask = LayerMask::kDefaultRaycastLayers);
  static Collider2D* OverlapPoint(Vector2 point, uint32_t layerMask = LayerMask::kDefaultRaycastLayers);
  // Advances 2D physics by a step. Nothing here moves by itself (no bodies), so this only
  // counts; steps that are not positive and finite are refused.
  static bool Simulate(float step);
  static int64_t simulatedSteps();
};

}  // namespace engine
