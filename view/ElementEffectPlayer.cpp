/*
 * Starts a copy of an effect template under a chosen parent, with one integer selecting both.
 */
#include "view/ElementEffectPlayer.h"

#include "platform/engine/Engine.h"
#include "platform/engine/ParticleSystem.h"

namespace view {

engine::SceneObject* ElementEffectPlayer::PlayEffect(int index) {
  // A negative index would make negative places; it names no effect.
  if (index < 0) return nullptr;
  // The two lowest digits pick the effect, so only the first 100 are reachable: 5 is effect 5
  // under place 0, and 100 is effect 0 under place 1.
  const size_t effect = size_t(index % 100), place = size_t(index / 100);
  engine::SceneObject* original = effect < Effects.size() ? Effects[effect].get() : nullptr;
  engine::Transform* parent = place < EffectParents.size() ? EffectParents[place].get() : nullptr;
  if (!original || !parent) return nullptr;
  engine::SceneObject* copy = engine().Instantiate(*original, parent->sceneObject());
  if (!copy) return nullptr;
  copy->transform()->SetLocalPosition({0, 0, 0});
  copy->transform()->SetLocalScale({1, 1, 1});
  // A copy without a particle system is still returned.
  if (auto* ps = copy->GetComponent<engine::ParticleSystem>()) ps->Play();
  return copy;
}

}  // namespace view
