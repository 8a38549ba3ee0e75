// Rotate: a constant spinner, 100 degrees a second about the object's y axis from the angles it
// had when it started. Main thread.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace view {

class Rotate : public engine::Cloneable<Rotate> {
 public:
  static constexpr float kDegreesPerSecond = 100;
  engine::Vector3 angle;  // Euler angles, degrees
  std::string TypeName() const override { return "Rotate"; }

 protected:
  void Start() override;
  void Update() override;
};

}  // namespace view
