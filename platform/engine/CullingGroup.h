// Visibility culling groups: bounding spheres tested against one camera's view volume
// (orthographic box or perspective frustum, near to far plane). The engine evaluates every live
// group once a frame, after the late pass, and reports each sphere whose visibility or distance
// band changed. The sphere array is shared with the caller, so moving a sphere needs no
// re-registration. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace engine {

class Camera;

struct BoundingSphere {
  Vector3 position;
  float radius = 0;
};

struct CullingGroupEvent {
  int index = 0;
  bool isVisible = false;
  bool wasVisible = false;
  int currentDistance = 0;
  int previousDistance = 0;
  bool hasBecomeVisible() const { return isVisible && !wasVisible; }
  bool hasBecomeInvisible() const { return !isVisible && wasVisible; }
};

// The six inward planes of a camera's view volume: n . p + d >= 0 inside.
struct ViewVolume {
  std::array<Vector3, 6> normal;
  std::array<float, 6> d;
  static ViewVolume FromCamera(const Camera& camera);
  bool Intersects(Vector3 centre, float radius) const {
    for (int i = 0; i < 6; ++i)
      if (Vector3::Dot(normal[size_t(i)], centre) + d[size_t(i)] < -radius) return false;
    return true;
  }
};

class CullingGroup {
 public:
  CullingGroup();
  ~CullingGroup();
  CullingGroup(const CullingGroup&) = delete;
  CullingGroup& operator=(const CullingGroup&) = delete;

  void SetTargetCamera(Camera* camera);
  Camera* targetCamera() const;
  std::function<void(const CullingGroupEvent&)> onStateChanged;

  // The spheres the group tests (shared: the caller moves them in place). The count starts at
  // the array's size.
  void SetBoundingSpheres(std::shared_ptr<std::vector<BoundingSphere>> spheres);
  // Clamped to the array's size and to kMaxSpheres (logged); negative counts become 0.
  void SetBoundingSphereCount(int count);
  int boundingSphereCount() const { return m_count; }
  // As of the last evaluation; false for an index out of range.
  bool IsVisible(int index) const;
  int GetDistance(int index) const;
  // Band edges, ascending: a sphere's distance band is the first edge its centre is nearer
  // than the reference point, or the number of edges. Empty: every sphere is in band 0.
  void SetBoundingDistances(std::vector<float> distances) { m_distances = std::move(distances); }
  void SetDistanceReferencePoint(Vector3 point) { m_reference = point; }

  // Stops all reporting and forgets the spheres; the group can no longer be used.
  void Dispose();
  bool disposed() const { return m_disposed; }

  // Tests every sphere against the camera now and reports the changes. Nothing without a live
  // camera. A handler may dispose or even delete the group: the evaluation then stops.
  void Evaluate();
  // Evaluates every live group (the loop, once a frame).
  static void EvaluateAll();
  static size_t liveCount();

  // A bound on what one group tracks (1 M spheres keep 2 MB of state).
  static constexpr int kMaxSpheres = 1 << 20;

 private:
  Ref<Camera> m_camera;
  std::shared_ptr<std::vector<BoundingSphere>> m_spheres;
  int m_count = 0;
  std::vector<uint8_t> m_visible;
  std::vector<uint8_t> m_band;
  std::vector<float> m_distances;
  Vector3 m_reference;
  bool m_disposed = false;
  bool m_evaluating = false;
  // False once the group is gone: an evaluation whose handler deleted the group stops at once.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace engine
