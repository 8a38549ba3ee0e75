// Shape intersections in each collider's local space, and the casts over the engine's
// colliders.
#include "platform/engine/Physics.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"

namespace engine {
namespace {

// Answers ray and point queries by testing colliders one by one. The casts take the current
// engine's colliders, drop those that fail Castable, ask each remaining shape for an intersection,
// then keep the nearest or sort them all. Boxes move the ray into their own frame and share
// SlabTest; spheres and circles solve a quadratic in world space. Distances are world units
// because directions have unit length, which Ray's constructor and Physics2D::Raycast see to; a
// zero direction stays zero here and the casts reject it.
Vector3 Normalized(Vector3 v) {
  float m = v.Magnitude();
  return m > 0 && std::isfinite(m) ? v * (1 / m) : Vector3{};
}

bool Castable(const Component& c, uint32_t mask) {
  return c.IsActiveAndEnabled() && LayerMask::Contains(mask, c.sceneObject()->layer());
}

// Slab test of a ray (local space, any length of direction) against an axis-aligned box.
bool SlabTest(Vector3 o, Vector3 d, Vector3 lo, Vector3 hi, float& tNear, int& axis, float& sign) {
  // t0 is the latest entry and t1 the earliest exit so far, and the box is missed once t0 passes
  // t1. From x -3 with direction 1 and faces at -0.5 and 0.5, this axis gives entry 2.5 and exit
  // 3.5.
  float t0 = -kInfinity, t1 = kInfinity;
  const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  axis = -1;
  for (int i = 0; i < 3; ++i) {
    // Parallel to this pair of faces, so there is no crossing to divide for: the origin must
    // already lie between them. If this holds on all three axes, axis stays -1.
    if (std::fabs(ds[i]) < 1e-12f) {
      if (os[i] < los[i] || os[i] > his[i]) return false;
      continue;
    }
    float a = (los[i] - os[i]) / ds[i], b = (his[i] - os[i]) / ds[i];
    float s = -1;
    // Moving towards lower values enters through the high face, so the crossings swap and the
    // outward normal turns positive.
    if (a > b) std::swap(a, b), s = 1;
    if (a > t0) t0 = a, axis = i, sign = s;
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  // The exit is behind the origin, so the whole box is. A negative t0 that gets past this means
  // the origin is inside, which callers must handle.
  if (t1 < 0) return false;
  tNear = t0;
  return true;
}

}  // namespace

Ray::Ray(Vector3 o, Vector3 d) : origin(o), direction(Normalized(d)) {}

Ray ScreenPointToRay(const Camera& camera, Vector2 p) {
  if (camera.orthographic) {
    // Orthographic rays all share the camera's forward direction; only the origin moves with the
    // screen point.
    Vector3 o = camera.ScreenToWorldPoint({p.x, p.y, camera.nearClipPlane});
    const Transform* t = camera.transform();
    return Ray(o, t ? t->rotation() * Vector3{0, 0, 1} : Vector3{0, 0, 1});
  }
  Vector3 nearP = camera.ScreenToWorldPoint({p.x, p.y, camera.nearClipPlane});
  // Two depths one unit apart under the same pixel give the perspective direction, and the Ray
  // constructor normalises their difference.
  Vector3 farP = camera.ScreenToWorldPoint({p.x, p.y, camera.nearClipPlane + 1});
  return Ray(nearP, farP - nearP);
}

bool BoxCollider::IntersectRay(const Ray& ray, float& distance, Vector3& normal) const {
  const Transform* t = transform();
  Vector3 scale = t->lossyScale();
  Quaternion inv = t->rotation().Inverse();
  // Into the box's unscaled local frame; t along the local ray equals world distance.
  Vector3 o = SafeDivide(inv * (ray.origin - t->position()), scale);
  // Must not be normalised again: a scale of 2 halves both the local gap and d, so their quotient
  // t stays in world units.
  Vector3 d = SafeDivide(inv * ray.direction, scale);
  Vector3 half = size.Scale({0.5f, 0.5f, 0.5f});
  Vector3 lo{center.x - std::fabs(half.x), center.y - std::fabs(half.y), center.z - std::fabs(half.z)};
  Vector3 hi{center.x + std::fabs(half.x), center.y + std::fabs(half.y), center.z + std::fabs(half.z)};
  float tn = 0, sign = -1;
  int axis = -1;
  if (!SlabTest(o, d, lo, hi, tn, axis, sign)) return false;
  if (tn < 0 || axis < 0) {  // inside the box: the ray hits the face it leaves through
    distance = 0;
    normal = -ray.direction;
    return true;
  }
  Vector3 n{axis == 0 ? sign : 0.f, axis == 1 ? sign : 0.f, axis == 2 ? sign : 0.f};
  distance = tn;
  // Normals take the inverse scale. For a single axis that changes the length, which Normalized
  // restores, and the sign, which a mirrored axis flips.
  normal = Normalized(t->rotation() * SafeDivide(n, scale));
  return true;
}

bool SphereCollider::IntersectRay(const Ray& ray, float& distance, Vector3& normal) const {
  const Transform* t = transform();
  Vector3 s = t->lossyScale();
  float r = radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  Vector3 c = t->TransformPoint(center);
  Vector3 oc = ray.origin - c;
  float b = Vector3::Dot(oc, ray.direction);
  float q = Vector3::Dot(oc, oc) - r * r;
  // Outside the sphere and heading away from its centre.
  if (q > 0 && b > 0) return false;
  // Quadratic with a leading coefficient of 1, which needs a unit direction. From 3 away, straight
  // at a radius of 0.5, b is -3 and q is 8.75, so disc is 0.25 and the entry is at 2.5.
  float disc = b * b - q;
  if (disc < 0) return false;
  float tn = -b - std::sqrt(disc);
  if (tn < 0) tn = 0;  // inside
  distance = tn;
  normal = tn == 0 ? -ray.direction : Normalized(ray.GetPoint(tn) - c);
  return true;
}

bool BoxCollider2D::OverlapPoint(Vector2 world) const {
  const Transform* t = transform();
  // size and offset are in local units, so the point is brought into the collider's frame, taken
  // at the collider's own depth. Points on the edge count as inside.
  Vector3 local = t->InverseTransformPoint({world.x, world.y, t->position().z});
  return std::fabs(local.x - offset.x) <= std::fabs(size.x) * 0.5f && std::fabs(local.y - offset.y) <= std::fabs(size.y) * 0.5f;
}

bool BoxCollider2D::IntersectRay2D(Vector2 origin, Vector2 direction, float& distance, Vector2& normal) const {
  const Transform* t = transform();
  Vector3 scale = t->lossyScale();
  scale.z = 1;
  Quaternion inv = t->rotation().Inverse();
  Vector3 o = SafeDivide(inv * (Vector3{origin.x, origin.y, t->position().z} - t->position()), scale);
  Vector3 d = SafeDivide(inv * Vector3(direction), scale);
  // With z flattened, the third slab from -1 to 1 passes through SlabTest's parallel branch, so x
  // and y alone decide.
  o.z = 0, d.z = 0;
  Vector3 half{std::fabs(size.x) * 0.5f, std::fabs(size.y) * 0.5f, 1};
  Vector3 lo{offset.x - half.x, offset.y - half.y, -1}, hi{offset.x + half.x, offset.y + half.y, 1};
  float tn = 0, sign = -1;
  int axis = -1;
  if (!SlabTest(o, d, lo, hi, tn, axis, sign)) return false;
  // An entry at or behind the origin means it is inside or on the edge; axis is -1 when the local
  // direction has no usable x or y.
  if (tn <= 0 || axis < 0) {
    distance = 0;
    normal = direction * -1;
    return true;
  }
  Vector3 n{axis == 0 ? sign : 0.f, axis == 1 ? sign : 0.f, 0};
  distance = tn;
  Vector3 wn = Normalized(t->rotation() * SafeDivide(n, scale));
  normal = wn.xy();
  return true;
}

bool CircleCollider2D::OverlapPoint(Vector2 world) const {
  const Transform* t = transform();
  Vector3 s = t->lossyScale();
  // Taking the larger scale keeps the shape a circle on an unevenly scaled object.
  float r = radius * std::max(std::fabs(s.x), std::fabs(s.y));
  Vector2 c = t->TransformPoint(Vector3(offset)).xy();
  return (world - c).Magnitude() <= r;
}

bool CircleCollider2D::IntersectRay2D(Vector2 origin, Vector2 direction, float& distance, Vector2& normal) const {
  const Transform* t = transform();
  Vector3 s = t->lossyScale();
  float r = radius * std::max(std::fabs(s.x), std::fabs(s.y));
  Vector2 c = t->TransformPoint(Vector3(offset)).xy();
  Vector2 oc = origin - c;
  float b = oc.x * direction.x + oc.y * direction.y;
  float q = oc.x * oc.x + oc.y * oc.y - r * r;
  // Comes before the heading test below, so an origin inside is a hit at 0 even when the ray
  // points away from the centre.
  if (q <= 0) {
    distance = 0;
    normal = direction * -1;
    return true;
  }
  if (b > 0) return false;
  float disc = b * b - q;
  if (disc < 0) return false;
  distance = -b - std::sqrt(disc);
  Vector2 p = origin + direction * distance - c;
  float m = p.Magnitude();
  normal = m > 0 ? p * (1 / m) : direction * -1;
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, uint32_t mask) {
  std::vector<RaycastHit> hits;
  Engine* e = Engine::Current();
  // Written as a negated comparison so that a NaN distance is turned away too.
  if (!e || ray.direction.Magnitude() == 0 || !(maxDistance >= 0)) return hits;
  for (Collider* c : e->FindObjectsOfType<Collider>()) {
    if (!Castable(*c, mask)) continue;
    float d = 0;
    Vector3 n;
    if (c->IntersectRay(ray, d, n) && d <= maxDistance) hits.push_back({c, ray.GetPoint(d), n, d});
  }
  // Stable, so hits at equal distance keep the order in which FindObjectsOfType gave them.
  std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, uint32_t mask, bool hitTriggers) {
  hit = {};
  // Walks the whole sorted list because a skipped trigger in front may hide a solid collider
  // behind it.
  for (const RaycastHit& h : RaycastAll(ray, maxDistance, mask)) {
    if (!hitTriggers && h.collider->isTrigger) continue;
    hit = h;
    return true;
  }
  return false;
}

RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, uint32_t mask) {
  RaycastHit2D best;
  Engine* e = Engine::Current();
  float m = direction.Magnitude();
  if (!e || !(m > 0) || !std::isfinite(m) || !(distance >= 0)) return best;
  Vector2 dir = direction * (1 / m);
  float bestD = kInfinity;
  for (Collider2D* c : e->FindObjectsOfType<Collider2D>()) {
    if (!Castable(*c, mask)) continue;
    float d = 0;
    Vector2 n;
    // The strict comparison with bestD keeps the first found of equally near colliders.
    if (c->IntersectRay2D(origin, dir, d, n) && d <= distance && d < bestD) {
      bestD = d;
      best = {c, origin + dir * d, n, d, std::isfinite(distance) && distance > 0 ? d / distance : 0.f};
    }
  }
  return best;
}

RaycastHit2D Physics2D::GetRayIntersection(const Ray& ray, float distance, uint32_t mask) {
  RaycastHit2D best;
  Engine* e = Engine::Current();
  if (!e || ray.direction.Magnitude() == 0 || !(distance >= 0)) return best;
  float bestD = kInfinity;
  for (Collider2D* c : e->FindObjectsOfType<Collider2D>()) {
    if (!Castable(*c, mask)) continue;
    float z = c->transform()->position().z;
    if (std::fabs(ray.direction.z) < 1e-12f) continue;  // parallel to the collider's plane
    // Distance at which the ray reaches the collider's depth: from z -10 with direction z 0.5 to a
    // collider at 0, t is 20. A negative t lies behind the origin.
    float t = (z - ray.origin.z) / ray.direction.z;
    if (t < 0 || t > distance || t >= bestD) continue;
    Vector2 p = ray.GetPoint(t).xy();
    if (!c->OverlapPoint(p)) continue;
    bestD = t;
    // The normal is the ray's reversed xy part, so it is zero for a ray straight along z.
    Vector2 n = ray.direction.xy() * -1;
    float nm = n.Magnitude();
    best = {c, p, nm > 0 ? n * (1 / nm) : Vector2{}, t, std::isfinite(distance) && distance > 0 ? t / distance : 0.f};
  }
  return best;
}

Collider2D* Physics2D::OverlapPoint(Vector2 point, uint32_t mask) {
  Engine* e = Engine::Current();
  if (!e) return nullptr;
  // The first match in the engine's order wins; depth plays no part.
  for (Collider2D* c : e->FindObjectsOfType<Collider2D>())
    if (Castable(*c, mask) && c->OverlapPoint(point)) return c;
  return nullptr;
}

namespace {
int64_t g_steps = 0;
}
bool Physics2D::Simulate(float step) {
  if (!(step > 0) || !std::isfinite(step)) return false;
  ++g_steps;
  return true;
}
int64_t Physics2D::simulatedSteps() { return g_steps; }

}  // namespace engine
