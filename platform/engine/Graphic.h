// Graphic: a visible UI element as data (colour, raycast-target flag). Only objects with an
// active Graphic whose raycastTarget is set are hit by the EventSystem's raycast.
#pragma once

#include "platform/engine/Component.h"

namespace engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
};

class Graphic : public Component {
 public:
  bool raycastTarget = true;
  Color color;
  std::string TypeName() const override { return "Graphic"; }
};

}  // namespace engine
