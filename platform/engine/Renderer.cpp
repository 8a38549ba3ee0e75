// Material instances of renderers.
#include "platform/engine/Renderer.h"

namespace engine {

Renderer::Renderer(const Renderer& other) : Component(other), sharedMaterial(other.sharedMaterial) {
  if (!other.hasMaterialInstance()) return;
  // Copying the pointer alone would leave both renderers changing one instance, so the material
  // itself is duplicated.
  m_instance = std::make_shared<Material>(*other.m_instance);
  m_original = other.m_original;
  sharedMaterial = m_instance;
}

std::shared_ptr<Material> Renderer::material() {
  if (m_instance && sharedMaterial == m_instance) return m_instance;
  // Has to be saved before sharedMaterial is overwritten below, as ReleaseMaterialInstance
  // restores it from here.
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
  // If sharedMaterial was replaced after the instance was made, the replacement stays.
  if (m_instance && sharedMaterial == m_instance) sharedMaterial = m_original;
  m_instance.reset();
  m_original.reset();
}

}  // namespace engine
