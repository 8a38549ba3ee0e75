// Graphic: a visible UI element as data (colour, raycast-target flag, material). Only objects
// with an active Graphic whose raycastTarget is set are hit by the EventSystem's raycast.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

namespace engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
};

class Material;

class Graphic : public Component {
 public:
  bool raycastTarget = true;
  Color color;
  // Drawn with the default UI shader when null.
  std::shared_ptr<Material> material;
  // Asks for the mesh to be built again (a mesh effect changed). The CPU screen rebuilds every
  // graphic's mesh each time it draws, so this only counts the requests.
  void SetVerticesDirty() { ++m_vertexRebuilds; }
  uint64_t vertexRebuildRequests() const { return m_vertexRebuilds; }
  std::string TypeName() const override { return "Graphic"; }

 protected:
  // A plain Graphic (a raycast target without a look) is copied with its settings. A kind built
  // on it copies itself through Cloneable; one that does not is left out rather than cut down
  // to a plain Graphic.
  Component* CloneInto(SceneObject& target) const override {
    return typeid(*this) == typeid(Graphic) ? target.AddComponentCopy(*this) : nullptr;
  }

 private:
  uint64_t m_vertexRebuilds = 0;
};

}  // namespace engine
