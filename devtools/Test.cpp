/*
 * A developer component that starts the data load in Awake and then reacts to input. Releasing A
 * puts a grayscale copy of the skeleton's material over the shared one, B takes it off again, and
 * C advances the 2D physics by one step. The two grayscale methods work together through
 * orMaterial, the material the override is filed under. A click logs the objects that have playing
 * tweens.
 */
#include "devtools/Test.h"

#include <algorithm>

#include "content/DataResource.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Renderer.h"

void Test::Awake() {
  engine().scenes().DontDestroyOnLoad(sceneObject());
  // One failed list is enough to say so; the loader has logged each one.
  auto reported = std::make_shared<bool>(false);
  // The callback captures the shared flag and not this, so it does not depend on the component
  // still existing when a list finishes.
  DataResource::LoadDataConfig([reported](bool ok) {
    if (ok || *reported) return;
    *reported = true;
    engine::Log::Warning("Test: the data configuration did not load completely");
  });
}

void Test::Update() {
  engine::InputState& in = engine().input();
  if (in.GetKeyUp("A")) ApplyGrayscale();
  if (in.GetKeyUp("B")) RemoveGrayscale();
  if (in.GetKeyUp("C")) StepPhysics();
}

engine::SkeletonAnimation* Test::Skeleton() const {
  // A skeleton set explicitly wins over one found on this object.
  if (engine::SkeletonAnimation* s = skeleton.get()) return s;
  return sceneObject()->GetComponent<engine::SkeletonAnimation>();
}

bool Test::ApplyGrayscale() {
  engine::SkeletonAnimation* s = Skeleton();
  if (s == nullptr) {
    engine::Log::Warningf("Test on \"{}\": no skeleton to make grayscale", sceneObject()->name());
    return false;
  }
  engine::Renderer* renderer = s->sceneObject()->GetComponent<engine::Renderer>();
  std::shared_ptr<engine::Material> shared = renderer ? renderer->sharedMaterial : nullptr;
  if (shared == nullptr) {
    engine::Log::Warningf("Test on \"{}\": the skeleton on \"{}\" has no shared material to copy", sceneObject()->name(),
                          s->sceneObject()->name());
    return false;
  }
  std::shared_ptr<engine::Shader> gray = engine::SkeletonAnimation::GrayscaleShader();
  if (gray == nullptr) return false;
  // The shader is changed on a copy, so other users of the shared material keep their look.
  auto copy = std::make_shared<engine::Material>(*shared);
  copy->SetShader(std::move(gray));
  s->SetMaterialOverride(shared.get(), std::move(copy));
  // Holding the shared pointer keeps the material alive, so its address stays usable as the key in
  // RemoveGrayscale.
  if (orMaterial == nullptr) orMaterial = shared;
  return true;
}

bool Test::RemoveGrayscale() {
  engine::SkeletonAnimation* s = Skeleton();
  if (s == nullptr || orMaterial == nullptr || s->GetMaterialOverride(orMaterial.get()) == nullptr) return false;
  s->RemoveMaterialOverride(orMaterial.get());
  return true;
}

bool Test::StepPhysics() { return engine::Physics2D::Simulate(kPhysicsStep); }

std::vector<std::string> Test::TweeningObjectNames() const {
  std::vector<engine::Object*> targets;
  engine().tweens().PlayingTargets(targets);
  std::vector<const engine::SceneObject*> objects;
  for (engine::Object* t : targets) {
    // A target may be an object or a component, and a component counts as its object. Two tweens
    // on one object therefore give one name, in the order first met.
    const engine::SceneObject* o = dynamic_cast<const engine::SceneObject*>(t);
    if (o == nullptr)
      if (auto* c = dynamic_cast<const engine::Component*>(t)) o = c->sceneObject();
    if (o != nullptr && std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);
  }
  std::vector<std::string> names;
  names.reserve(objects.size());
  for (const engine::SceneObject* o : objects) names.push_back(o->name());
  return names;
}

void Test::OnClick() {
  for (const std::string& name : TweeningObjectNames()) engine::Log::Info(name);
}
