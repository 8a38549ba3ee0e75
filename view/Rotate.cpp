#include "view/Rotate.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

namespace view {

void Rotate::Start() { angle = transform()->eulerAngles(); }

void Rotate::Update() {
  double step = engine::TimeState::ToSeconds(engine().clock().deltaNs) * kDegreesPerSecond;
  // Kept within one turn: a float angle growing for hours would lose the small steps.
  angle.y = static_cast<float>(std::fmod(static_cast<double>(angle.y) + step, 360.0));
  transform()->SetRotation(engine::Quaternion::Euler(angle));
}

}  // namespace view
