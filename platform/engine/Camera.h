// Camera: a view into the world, orthographic or perspective, looking along its transform's +Z.
// Converts between world points and screen pixels (origin bottom-left) through the Engine's
// screen. Camera::main() is the first active camera tagged "MainCamera". Main thread.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

class RenderPipeline;

class Camera : public Cloneable<Camera> {
 public:
  bool orthographic = false;
  float orthographicSize = 5;  // half the view's height in world units
  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;  // draw order among cameras
  // The renderer features (post-processing such as a blur) this camera's image goes through
  // when a frame is composed; shared by copies, as one render setup serves many cameras.
  // Null: none.
  std::shared_ptr<RenderPipeline> renderPipeline;

  // Width / height of the screen.
  float aspect() const;
  int pixelWidth() const;
  int pixelHeight() const;

  // Screen pixels; z is the distance in front of the camera (world units).
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  // Viewport: (0,0) bottom-left to (1,1) top-right.
  Vector3 WorldToViewportPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  Vector3 ScreenToViewportPoint(Vector3 screen) const;
  Vector3 ViewportToScreenPoint(Vector3 viewport) const;

  static Camera* main();

  std::string TypeName() const override { return "Camera"; }

 private:
  Vector2 screen() const;
};

}  // namespace engine
