// Renderers as far as materials go: the shared material a renderer draws with and the
// instance of its own that `material()` gives out, so one object can change its look without
// changing every other object that uses the same asset. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Material.h"

namespace engine {

class Renderer : public Component {
 public:
  // The material as content assigned it, shared with every renderer that uses the asset.
  std::shared_ptr<Material> sharedMaterial;

  // This renderer's own copy of the shared material, made on first use (and again when the
  // shared material was replaced since); from then on it is also the shared material. Null
  // when there is no material to copy.
  std::shared_ptr<Material> material();
  // Whether material() handed out an instance that this renderer still draws with.
  bool hasMaterialInstance() const { return m_instance && sharedMaterial == m_instance; }
  // Drops the instance and draws with the material it was copied from again (what an owner of
  // the instance does when it goes away, so the copy does not outlive it).
  void ReleaseMaterialInstance();

  std::string TypeName() const override { return "Renderer"; }

 protected:
  Renderer() = default;
  // A copy (Instantiate) draws as the original does; when that is with the original's own
  // instance, the copy gets an instance of its own made from it, so neither changes the other.
  Renderer(const Renderer& other);

 private:
  std::shared_ptr<Material> m_instance;
  std::shared_ptr<Material> m_original;
};

// The renderer of a skinned mesh (a character's face and body).
class SkinnedMeshRenderer : public Cloneable<SkinnedMeshRenderer, Renderer> {
 public:
  std::string TypeName() const override { return "SkinnedMeshRenderer"; }
};

}  // namespace engine
