// CullGroupController: switches its object off while one bounding sphere around it is outside
// the main camera's view (the object tagged "MainCamera"), unless an enabled animator on it is
// still playing. The sphere array is shared with the culling group, so UpdatePos moves it in
// place. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/Animator.h"
#include "platform/engine/Component.h"
#include "platform/engine/CullingGroup.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

class CullGroupController : public engine::Cloneable<CullGroupController> {
 public:
  CullGroupController() = default;
  // A copy has its settings, not the original's group.
  CullGroupController(const CullGroupController& other)
      : engine::Cloneable<CullGroupController>(other), Radius(other.Radius), Offset(other.Offset) {}

  float Radius = 1;
  engine::Vector3 Offset;

  // Creates the group on the first call that finds the main camera; then (and on later calls)
  // moves the sphere and applies its current visibility.
  void Init();
  void UpdatePos();
  void UpdateState();
  void PublicOnDestroy();

  const engine::CullingGroup* group() const { return mGroup.get(); }
  std::string TypeName() const override { return "CullGroupController"; }

 protected:
  void Awake() override;
  void OnDestroy() override { PublicOnDestroy(); }

 private:
  void ApplyVisibility(bool visible);

  std::unique_ptr<engine::CullingGroup> mGroup;
  std::shared_ptr<std::vector<engine::BoundingSphere>> mSpheres;
  engine::Ref<engine::Animator> mAnimator;
};

// The camera of the object tagged "MainCamera", or null (no such object, or no camera on it).
engine::Camera* FindMainCamera();
