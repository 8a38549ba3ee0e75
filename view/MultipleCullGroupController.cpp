/*
 * Collects bounding spheres and reports their visibility changes by index through one culling
 * group. Spheres are added first, then Apply creates the group if needed and hands them over;
 * Clear drops group, spheres and callback. An index is the sphere's place in the order of adding
 * since the last Clear.
 */
#include "view/MultipleCullGroupController.h"

#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "view/CullGroupController.h"

engine::Camera* MultipleCullGroupController::cam() {
  if (!m_cam) m_cam = FindMainCamera();
  return m_cam.get();
}

bool MultipleCullGroupController::AddBoundingSphere(float x, float y, float z) {
  if (m_boundingSpheres.size() >= size_t(engine::CullingGroup::kMaxSpheres)) {
    if (!m_warnedFull)
      engine::Log::Warningf("MultipleCullGroupController on \"{}\": more than {} spheres; the rest are refused",
                            sceneObject()->name(), engine::CullingGroup::kMaxSpheres);
    m_warnedFull = true;
    return false;
  }
  // The position is fixed at this moment; moving the object later does not move the sphere.
  m_boundingSpheres.push_back({engine::Vector3{x, y, z} + transform()->position() + Offset, Radius});
  return true;
}

void MultipleCullGroupController::Apply(Callback callback) {
  // The group and its camera are set up once; further calls replace only spheres and callback
  // until Clear.
  if (!m_cullingGroup) {
    m_cullingGroup = std::make_unique<engine::CullingGroup>();
    m_cullingGroup->SetTargetCamera(cam());
    m_cullingGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) {
      if (m_callback) {
        auto cb = m_callback;  // the callback may Clear or Apply again
        cb(e.index, e.isVisible);
      }
    };
  }
  m_cullingGroup->SetBoundingSpheres(std::make_shared<std::vector<engine::BoundingSphere>>(m_boundingSpheres));
  m_cullingGroup->SetBoundingSphereCount(int(m_boundingSpheres.size()));
  m_callback = std::move(callback);
}

void MultipleCullGroupController::Clear() {
  if (m_cullingGroup) {
    m_cullingGroup->Dispose();
    m_cullingGroup.reset();
  }
  m_boundingSpheres.clear();
  m_callback = nullptr;
  m_warnedFull = false;
}
