// Material instances of renderers.
#include "platform/engine/Renderer.h"

namespace engine {

std::shared_ptr<Material> Renderer::material() {
  if (m_instance && sharedMaterial == m_instance) return m_instance;
  m_original = sharedMaterial;
  if (!sharedMaterial) {
    m_instance.reset();
    return nullptr;
  }
  m_instance = std::make_shared<Material>(*sharedMaterial);
  m_instance->name = sharedMaterial->name + " (Instance)";
  sharedMaterial = m_instance;
  return m_instance;
}

void Renderer::ReleaseMaterialInstance() {
  if (m_instance && sharedMaterial == m_instance) sharedMaterial = m_original;
  m_instance.reset();
  m_original.reset();
}

}  // namespace engine
