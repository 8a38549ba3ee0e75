// Test: a scratch component for trying things by hand in a running game. Keys A and B put its
// skeleton into and out of a grayscale look through a material override, key C steps 2D physics
// once, and OnClick lists the objects whose tweens are playing. It loads the data configuration
// when made and survives scene changes. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Material.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Skeleton.h"

class Test : public engine::Cloneable<Test> {
 public:
  static constexpr float kPhysicsStep = 0.01f;

  // The skeleton to recolour: the one on this object unless the scene set another.
  engine::Ref<engine::SkeletonAnimation> skeleton;
  // The shared material whose override key B removes. Key A fills it with the material it
  // replaced when the scene left it empty, so that B undoes A.
  std::shared_ptr<engine::Material> orMaterial;

  // Key A: a copy of the skeleton's shared material with the runtime's grayscale shader,
  // registered as the skeleton's override for that material. False (warned) without a
  // skeleton, a renderer beside it, a shared material or the shader.
  bool ApplyGrayscale();
  // Key B: drops the override registered for orMaterial. False when there was none to drop.
  bool RemoveGrayscale();
  // Key C: one 2D physics step of kPhysicsStep seconds.
  bool StepPhysics();
  // Logs the name of every scene object with a tween playing (bound to a button in a scene).
  void OnClick();
  // What OnClick logs: each object once, a tween on a component counting for its object.
  std::vector<std::string> TweeningObjectNames() const;

  std::string TypeName() const override { return "Test"; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  engine::SkeletonAnimation* Skeleton() const;

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(skeleton); }
};
