/*
 * Ties an object's active state to one culling-group sphere. Init builds the group around the main
 * camera once, then both its events and the direct query in UpdateState end in ApplyVisibility,
 * which makes the switch.
 */
#include "view/CullGroupController.h"

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"

engine::Camera* FindMainCamera() {
  engine::Engine* e = engine::Engine::Current();
  engine::SceneObject* o = e ? e->FindWithTag("MainCamera") : nullptr;
  return o ? o->GetComponent<engine::Camera>() : nullptr;
}

void CullGroupController::Awake() { mAnimator = sceneObject()->GetComponent<engine::Animator>(); }

void CullGroupController::Init() {
  if (mGroup) {
    UpdatePos();
  } else {
    engine::Camera* camera = FindMainCamera();
    // Without a camera mGroup stays null, so a later Init tries again.
    if (!camera) return;
    mGroup = std::make_unique<engine::CullingGroup>();
    mGroup->SetTargetCamera(camera);
    mSpheres = std::make_shared<std::vector<engine::BoundingSphere>>(1);
    (*mSpheres)[0] = {transform()->position() + Offset, Radius};
    mGroup->SetBoundingSpheres(mSpheres);
    mGroup->SetBoundingSphereCount(1);
    // The callback captures this, so the group must not outlive the component; PublicOnDestroy
    // disposes of it.
    mGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) { ApplyVisibility(e.isVisible); };
  }
  UpdateState();
}

void CullGroupController::UpdatePos() {
  // Writes into the array the group already holds, so no second SetBoundingSpheres is needed.
  if (mSpheres && !mSpheres->empty()) (*mSpheres)[0].position = transform()->position() + Offset;
}

void CullGroupController::UpdateState() {
  if (mGroup) ApplyVisibility(mGroup->IsVisible(0));
}

void CullGroupController::ApplyVisibility(bool visible) {
  engine::Animator* animator = mAnimator.get();
  // An object still animating stays on while hidden, so its animation is not cut short.
  if (visible || !animator || !animator->enabled()) sceneObject()->SetActive(visible);
}

void CullGroupController::PublicOnDestroy() {
  if (!mGroup) return;
  mGroup->Dispose();
  mGroup.reset();
}
