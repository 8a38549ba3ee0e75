// MultipleCullGroupController: any number of bounding spheres for a script, which is told by
// index when each becomes visible or hidden to the main camera. Spheres collect until Apply,
// which hands the group a copy; later spheres wait for the next Apply. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/CullingGroup.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace engine {
class Camera;
}

class MultipleCullGroupController : public engine::Cloneable<MultipleCullGroupController> {
 public:
  using Callback = std::function<void(int index, bool visible)>;
  MultipleCullGroupController() = default;
  MultipleCullGroupController(const MultipleCullGroupController& other)
      : engine::Cloneable<MultipleCullGroupController>(other), Radius(other.Radius), Offset(other.Offset) {}

  float Radius = 1;
  engine::Vector3 Offset;

  // The cached main camera, looked up (and cached) when none is.
  engine::Camera* cam();
  // A sphere at (x, y, z) + the object's position + Offset, of Radius. Past the culling
  // group's limit the sphere is refused (false, logged once).
  bool AddBoundingSphere(float x, float y, float z);
  void Apply(Callback callback);
  void Clear();
  void PublicOnDestroy() { Clear(); }

  size_t pendingSphereCount() const { return m_boundingSpheres.size(); }
  const engine::CullingGroup* group() const { return m_cullingGroup.get(); }
  std::string TypeName() const override { return "MultipleCullGroupController"; }

 protected:
  void OnDestroy() override { Clear(); }

 private:
  std::unique_ptr<engine::CullingGroup> m_cullingGroup;
  std::vector<engine::BoundingSphere> m_boundingSpheres;
  engine::Ref<engine::Camera> m_cam;
  Callback m_callback;
  bool m_warnedFull = false;
};
