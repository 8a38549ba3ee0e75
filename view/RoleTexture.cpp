// Face material instance and composite render texture, made on wake, given back on destroy.
#include "view/RoleTexture.h"

#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "view/TextureBlender.h"

namespace view {

void RoleTexture::Awake() {
  if (!_faceRenderer) _faceRenderer = sceneObject()->GetComponentInChildren<engine::SkinnedMeshRenderer>(true);
  engine::SkinnedMeshRenderer* renderer = _faceRenderer.get();
  if (!renderer) {
    engine::Log::Errorf("RoleTexture on \"{}\": no face renderer", sceneObject()->name());
    return;
  }
  if (!renderer->sharedMaterial) {
    engine::Log::Errorf("RoleTexture on \"{}\": the face renderer has no material", sceneObject()->name());
    return;
  }
  // A copy brought the base face along: its renderer's material may show the original's composite.
  if (!_mainTexture) _mainTexture = renderer->sharedMaterial->mainTexture();
  _faceMaterial = renderer->material();
  if (!_mainTexture) {
    engine::Log::Errorf("RoleTexture on \"{}\": the face material has no main texture", sceneObject()->name());
    return;
  }
  _skinTexture = TextureBlender::BlendTexture(_mainTexture.get(), nullptr);
  if (_skinTexture) _faceMaterial->SetMainTexture(_skinTexture);
}

void RoleTexture::SetFaceTexture(const std::vector<std::shared_ptr<engine::Texture2D>>* texture2Ds) {
  if (!_faceMaterial) return;  // never set up (logged on wake) or already destroyed
  if (!texture2Ds) {
    _faceMaterial->SetMainTexture(_mainTexture);
    return;
  }
  if (!_skinTexture) {
    engine::Log::Warningf("RoleTexture on \"{}\": no composite to draw the layers into", sceneObject()->name());
    return;
  }
  m_layers.clear();
  for (const auto& t : *texture2Ds) m_layers.push_back(t.get());
  _faceMaterial->SetMainTexture(TextureBlender::BlendTexture(_skinTexture, _mainTexture.get(), m_layers));
}

void RoleTexture::OnDestroy() { Release(); }

void RoleTexture::Release() {
  // The renderer may outlive the component: it goes back to the shared material, so neither the
  // copy nor the composite it points at stays alive through it.
  if (auto* renderer = _faceRenderer.get(); renderer && _faceMaterial && renderer->sharedMaterial == _faceMaterial)
    renderer->ReleaseMaterialInstance();
  if (_faceMaterial) _faceMaterial->SetMainTexture(nullptr);
  if (_skinTexture) _skinTexture->Release();
  _faceMaterial.reset();
  _skinTexture.reset();
  _mainTexture.reset();
  m_layers.clear();
}

}  // namespace view
