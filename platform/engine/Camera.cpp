/*
 * Converts points between world, viewport and screen space, and picks the main camera. World
 * points are first brought into the camera's local space, then divided by the half extents of the
 * view at their depth; the reverse path multiplies by the same extents. Screen conversions go
 * through the viewport ones, and z passes through as the depth along the view axis.
 */
#include "platform/engine/Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"

namespace engine {

namespace {
constexpr float kDegToRad = 0.017453292519943295f;
}

Vector2 Camera::screen() const {
  // A camera attached to no object falls back to the current engine; with no engine either, a 1x1
  // screen keeps the aspect at 1.
  Engine* e = sceneObject() ? &sceneObject()->engine() : Engine::Current();
  return e ? e->screenSize() : Vector2{1, 1};
}

float Camera::aspect() const {
  Vector2 s = screen();
  return s.y > 0 ? s.x / s.y : 1.f;
}
int Camera::pixelWidth() const { return static_cast<int>(screen().x); }
int Camera::pixelHeight() const { return static_cast<int>(screen().y); }

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  const Transform* t = transform();
  Vector3 local = t ? t->rotation().Inverse() * (world - t->position()) : world;
  // For perspective this is the half height at distance 1, scaled by z below: 60 degrees gives
  // tan(30°) = 0.577, so about 5.77 at z = 10.
  float halfH = orthographic ? orthographicSize : std::tan(fieldOfView * 0.5f * kDegToRad);
  float halfW = halfH * aspect();
  if (!orthographic) {
    // Points on the camera plane have no projection; report them at infinity's edge, not NaN.
    float z = std::fabs(local.z) < 1e-6f ? 1e-6f : local.z;
    halfH *= z;
    halfW *= z;
  }
  // A zero orthographic size or field of view would divide by zero, so the view's centre is
  // returned.
  if (halfH == 0 || halfW == 0) return {0.5f, 0.5f, local.z};
  return {(local.x / halfW + 1) * 0.5f, (local.y / halfH + 1) * 0.5f, local.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
  // In perspective the extents shrink with viewport.z, so at z = 0 every viewport point lands on
  // the camera's own position.
  float halfH = orthographic ? orthographicSize : std::tan(fieldOfView * 0.5f * kDegToRad) * viewport.z;
  float halfW = halfH * aspect();
  Vector3 local{(viewport.x * 2 - 1) * halfW, (viewport.y * 2 - 1) * halfH, viewport.z};
  const Transform* t = transform();
  return t ? t->position() + t->rotation() * local : local;
}

Vector3 Camera::ScreenToViewportPoint(Vector3 p) const {
  Vector2 s = screen();
  return {s.x > 0 ? p.x / s.x : 0, s.y > 0 ? p.y / s.y : 0, p.z};
}
Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
  Vector2 s = screen();
  return {v.x * s.x, v.y * s.y, v.z};
}
Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 screenPoint) const {
  return ViewportToWorldPoint(ScreenToViewportPoint(screenPoint));
}

Camera* Camera::main() {
  Engine* e = Engine::Current();
  if (e == nullptr) return nullptr;
  Camera* first = nullptr;
  for (Camera* c : e->FindObjectsOfType<Camera>()) {
    if (!c->IsActiveAndEnabled()) continue;
    if (c->sceneObject()->CompareTag("MainCamera")) return c;
    // Remembered as the fallback: without an active camera tagged "MainCamera", the first active
    // one is returned.
    if (first == nullptr) first = c;
  }
  return first;
}

}  // namespace engine
