// Graphic: a visible UI element as data (colour, raycast-target flag, material). Only objects
// with an active Graphic whose raycastTarget is set are hit by the EventSystem's raycast.
#pragma once

#include <memory>

#include "platform/engine/Component.h"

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
  std::string TypeName() const override { return "Graphic"; }
};

}  // namespace engine
