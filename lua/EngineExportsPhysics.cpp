// Colliders, rays, hit records and the 2D casts for scripts; the camera's screen-point ray;
// textures are the render rows' (EngineExportsRender.cpp); whole-number pairs.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "lua/EngineExports.h"
#include "platform/engine/Camera.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Transform.h"
#include "platform/script/ClassBinding.h"

namespace lua::engine_exports {
namespace {

using engine::Ray;
using engine::RaycastHit;
using engine::RaycastHit2D;
using engine::Vector2;
using engine::Vector3;

// Turns a script's optional distance into the float the casts take. An absent value means no
// limit, so the cast gets engine::kInfinity, while 0 is accepted as a real distance.
float Length(std::optional<double> v) {
  if (!v) return engine::kInfinity;
  // Written as a negated >= so that NaN is refused along with negative numbers: a comparison with
  // NaN is false, so a plain *v < 0 would let it through.
  if (!(*v >= 0)) throw std::runtime_error(fmt::format("expected a distance of 0 or more, got {}", *v));
  return static_cast<float>(*v);
}

// Turns a script's optional layer mask into the 32 bits the casts take, one bit per layer. An
// absent mask means the default raycast layers, which is not the same as passing 0, a mask with no
// layer set.
uint32_t Mask(std::optional<int64_t> v) {
  if (!v) return engine::LayerMask::kDefaultRaycastLayers;
  // The range covers both the signed and the unsigned spelling of a 32-bit mask, so -1 and
  // 4294967295 both end up as 0xFFFFFFFF. Anything wider is refused here because the cast below
  // would silently drop its upper bits.
  if (*v < INT32_MIN || *v > int64_t(UINT32_MAX)) throw std::runtime_error(fmt::format("expected a 32-bit layer mask, got {}", *v));
  return static_cast<uint32_t>(*v);
}

// Writes to the engine's ComponentTypes, not to a script registry. The two types that the shapes
// derive from, Collider and Collider2D, are the ones registered with false; the four shapes take
// the default.
void RegisterColliders() {
  engine::ComponentTypes::Register<engine::Collider>("Collider", false);
  engine::ComponentTypes::Register<engine::BoxCollider>("BoxCollider");
  engine::ComponentTypes::Register<engine::SphereCollider>("SphereCollider");
  engine::ComponentTypes::Register<engine::Collider2D>("Collider2D", false);
  engine::ComponentTypes::Register<engine::BoxCollider2D>("BoxCollider2D");
  engine::ComponentTypes::Register<engine::CircleCollider2D>("CircleCollider2D");
}

// Vector and number setters pass the script's value through CheckedVector or CheckedFloat before
// they assign, so a check that throws leaves the collider as it was. The two base rows are added
// ahead of the shapes that name them in Base.
void RegisterColliderRows(script::Registry& r) {
  using engine::BoxCollider;
  using engine::BoxCollider2D;
  using engine::CircleCollider2D;
  using engine::Collider;
  using engine::Collider2D;
  using engine::SphereCollider;
  r.Add(script::ClassBinding<Collider>("Collider").Base<engine::Component>().Field("isTrigger", &Collider::isTrigger));
  r.Add(script::ClassBinding<BoxCollider>("BoxCollider")
            .Base<Collider>()
            .Property("center", [](BoxCollider& c) { return c.center; },
                      [](BoxCollider& c, const Vector3& v) { c.center = CheckedVector(v, "BoxCollider.center"); })
            .Property("size", [](BoxCollider& c) { return c.size; },
                      [](BoxCollider& c, const Vector3& v) { c.size = CheckedVector(v, "BoxCollider.size"); }));
  r.Add(script::ClassBinding<SphereCollider>("SphereCollider")
            .Base<Collider>()
            .Property("center", [](SphereCollider& c) { return c.center; },
                      [](SphereCollider& c, const Vector3& v) { c.center = CheckedVector(v, "SphereCollider.center"); })
            .Property("radius", [](SphereCollider& c) { return c.radius; },
                      [](SphereCollider& c, double v) { c.radius = CheckedFloat(v, "SphereCollider.radius"); }));
  // The offset sits on the base row, so box and circle both inherit it, whereas the 3D shapes each
  // declare a center of their own.
  r.Add(script::ClassBinding<Collider2D>("Collider2D")
            .Base<engine::Component>()
            .Field("isTrigger", &Collider2D::isTrigger)
            .Property("offset", [](Collider2D& c) { return c.offset; },
                      [](Collider2D& c, const Vector2& v) { c.offset = CheckedVector(v, "Collider2D.offset"); })
            .Method("OverlapPoint", [](Collider2D& c, const Vector2& p) { return c.OverlapPoint(p); }));
  r.Add(script::ClassBinding<BoxCollider2D>("BoxCollider2D")
            .Base<Collider2D>()
            .Property("size", [](BoxCollider2D& c) { return c.size; },
                      [](BoxCollider2D& c, const Vector2& v) { c.size = CheckedVector(v, "BoxCollider2D.size"); }));
  r.Add(script::ClassBinding<CircleCollider2D>("CircleCollider2D")
            .Base<Collider2D>()
            .Property("radius", [](CircleCollider2D& c) { return c.radius; },
                      [](CircleCollider2D& c, double v) { c.radius = CheckedFloat(v, "CircleCollider2D.radius"); }));
}

void RegisterRayRows(script::Registry& r) {
  // Scripts hold a ray through a shared_ptr, made either from two vectors or with the defaults.
  // The direction setter replaces the whole ray through the constructor instead of writing the
  // field, since the constructor is what brings the direction to unit length: setting (0, 0, 5)
  // reads back as (0, 0, 1).
  r.Add(script::ClassBinding<Ray>("Ray")
            .Factory([](const Vector3& origin, const Vector3& direction) {
              return std::make_shared<Ray>(CheckedVector(origin, "Ray"), CheckedVector(direction, "Ray"));
            })
            .Factory([] { return std::make_shared<Ray>(); })
            .Property("origin", [](Ray& ray) { return ray.origin; },
                      [](Ray& ray, const Vector3& v) { ray.origin = CheckedVector(v, "Ray.origin"); })
            // Kept at unit length, as the casts expect.
            .Property("direction", [](Ray& ray) { return ray.direction; },
                      [](Ray& ray, const Vector3& v) { ray = Ray(ray.origin, CheckedVector(v, "Ray.direction")); })
            .Method("GetPoint", [](Ray& ray, double d) { return ray.GetPoint(CheckedFloat(d, "Ray.GetPoint")); }));
  // The collider is null to scripts once it is destroyed, however long a script keeps the record.
  r.Add(script::ClassBinding<RaycastHit>("RaycastHit")
            .Property("collider", [](RaycastHit& h) { return h.collider.get(); })
            .Property("transform", [](RaycastHit& h) -> engine::Transform* {
              // The handle is read once into a local and tested before use, so a record that
              // outlives its collider gives a null transform instead of a call through a null
              // pointer.
              engine::Collider* c = h.collider.get();
              return c ? c->transform() : nullptr;
            })
            .ReadOnlyField("point", &RaycastHit::point)
            .ReadOnlyField("normal", &RaycastHit::normal)
            .ReadOnlyField("distance", &RaycastHit::distance));
  // Follows the 3D record, with fraction added. The result values are read-only, so a script
  // cannot alter a hit after the cast.
  r.Add(script::ClassBinding<RaycastHit2D>("RaycastHit2D")
            .Property("collider", [](RaycastHit2D& h) { return h.collider.get(); })
            .Property("transform", [](RaycastHit2D& h) -> engine::Transform* {
              engine::Collider2D* c = h.collider.get();
              return c ? c->transform() : nullptr;
            })
            .ReadOnlyField("point", &RaycastHit2D::point)
            .ReadOnlyField("normal", &RaycastHit2D::normal)
            .ReadOnlyField("distance", &RaycastHit2D::distance)
            .ReadOnlyField("fraction", &RaycastHit2D::fraction));
}

// Trailing distance and mask arguments are optional and go through Length and Mask, so the casts
// share the same defaults and errors. A Ray argument is passed on as it is, because the Ray row
// checks vectors when a script builds or changes one.
void RegisterCastRows(script::Registry& r) {
  r.Add(script::ClassBinding<engine::Physics>("Physics")
            .Static("RaycastAll", [](const Ray& ray, std::optional<double> maxDistance, std::optional<int64_t> mask) {
              // With a distance of 10 and a mask of 256 the engine gets 10.0f and bit 8 alone, so
              // just layer 8 is searched.
              return engine::Physics::RaycastAll(ray, Length(maxDistance), Mask(mask));
            }));
  r.Add(script::ClassBinding<engine::Physics2D>("Physics2D")
            .Static("Raycast",
                    [](const Vector2& origin, const Vector2& direction, std::optional<double> distance, std::optional<int64_t> mask) {
                      // Origin and direction arrive as bare vectors and not as a Ray, so they are
                      // checked here under the name of the call.
                      return engine::Physics2D::Raycast(CheckedVector(origin, "Physics2D.Raycast"),
                                                        CheckedVector(direction, "Physics2D.Raycast"), Length(distance), Mask(mask));
                    })
            .Static("GetRayIntersection",
                    [](const Ray& ray, std::optional<double> distance, std::optional<int64_t> mask) {
                      return engine::Physics2D::GetRayIntersection(ray, Length(distance), Mask(mask));
                    })
            .Static("OverlapPoint",
                    [](const Vector2& point, std::optional<int64_t> mask) {
                      return engine::Physics2D::OverlapPoint(CheckedVector(point, "Physics2D.OverlapPoint"), Mask(mask));
                    })
            .Static("Simulate", [](double step) { return engine::Physics2D::Simulate(static_cast<float>(step)); }));
  // Extend adds to the Camera row that RegisterViewRows in EngineExportsScene.cpp creates with
  // Add.
  r.Extend(script::ClassBinding<engine::Camera>("Camera")
               .Method("ScreenPointToRay", [](engine::Camera& c, const Vector3& p) {
                 // Just x and y are used: (100, 200, 0) and (100, 200, 5) give the same ray, and a
                 // NaN in z does no harm because it is dropped before the check.
                 return engine::ScreenPointToRay(c, CheckedVector(Vector2{p.x, p.y}, "Camera.ScreenPointToRay"));
               }));
}

// The fields are bound directly with no finite check, since an int cannot hold NaN or infinity.
void RegisterValueTypeRows(script::Registry& r) {
  r.Add(script::ClassBinding<engine::Vector2Int>("Vector2Int")
            .Factory([](int x, int y) { return std::make_shared<engine::Vector2Int>(engine::Vector2Int{x, y}); })
            .Factory([] { return std::make_shared<engine::Vector2Int>(); })
            .Field("x", &engine::Vector2Int::x)
            .Field("y", &engine::Vector2Int::y));
}

}  // namespace

// The entry point for the physics rows; the helpers are private to this source. RegisterColliders
// takes no registry, so calling this for a second registry registers the same six component names
// again.
void RegisterPhysicsRows(script::Registry& r) {
  RegisterColliders();
  RegisterColliderRows(r);
  RegisterRayRows(r);
  RegisterCastRows(r);
  RegisterValueTypeRows(r);
}

}  // namespace lua::engine_exports
