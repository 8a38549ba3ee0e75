// A character's face with a look of its own: the face renderer gets its own material whose main
// texture is a render texture holding the base face with the layers a script chose drawn over
// it. The render texture and the material copy live exactly as long as the component; a copy
// (Instantiate) makes its own when it wakes. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Renderer.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Texture.h"

namespace view {

class RoleTexture : public engine::Cloneable<RoleTexture> {
 public:
  RoleTexture() = default;
  // A copy (Instantiate) takes the face renderer when it was copied with it and builds its own
  // material and composite from the base face when it wakes: the original's composite and the
  // layers drawn on it stay the original's. The base face comes along because the copied
  // renderer may already draw with a copy of the original's material, whose texture is the
  // original's composite.
  RoleTexture(const RoleTexture& o) : engine::Cloneable<RoleTexture>(o), _faceRenderer(o._faceRenderer), _mainTexture(o._mainTexture) {}

  // The face's renderer. Set before the component wakes (a scene does); when unset it is the
  // first skinned-mesh renderer on the object or below it.
  engine::Ref<engine::SkinnedMeshRenderer> _faceRenderer;

  // With layers: the base face with each layer stretched over it in order, into the same render
  // texture; without (null): the base face again, the composite untouched.
  void SetFaceTexture(const std::vector<std::shared_ptr<engine::Texture2D>>* texture2Ds);

  const std::shared_ptr<engine::Material>& faceMaterial() const { return _faceMaterial; }
  const std::shared_ptr<engine::RenderTexture>& skinTexture() const { return _skinTexture; }
  const std::shared_ptr<engine::Texture>& mainTexture() const { return _mainTexture; }

  std::string TypeName() const override { return "RoleTexture"; }

 protected:
  void Awake() override;
  void OnDestroy() override;
  // A face renderer outside the copy is the original's face: the copy looks for its own (and
  // takes that one's base face).
  void RemapReferences(const engine::CloneMap& map) override {
    if (_faceRenderer && !map.Inside(*_faceRenderer)) {
      _faceRenderer.reset();
      _mainTexture.reset();
    }
    map.Remap(_faceRenderer);
  }

 private:
  void Release();
  std::shared_ptr<engine::Material> _faceMaterial;
  std::shared_ptr<engine::RenderTexture> _skinTexture;
  std::shared_ptr<engine::Texture> _mainTexture;
  std::vector<const engine::Texture*> m_layers;  // reused between calls
};

}  // namespace view
