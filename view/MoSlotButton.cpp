/*
 * Turns a button to one of eight directions or a free angle and counter-turns its icon. Awake
 * takes the icon's rectangle before it applies the starting direction, since the counter-turn
 * needs it. Directions are converted to degrees and go through SetAngle, which does the turning.
 */
#include "view/MoSlotButton.h"

#include <cmath>

#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace view {

void MoSlotButton::Awake() {
  if (engine::Image* image = icon.get()) m_iconTransform = image->sceneObject()->rectTransform();
  SetDirection(initDirection);
}

// DownLeft is 3, so the button gets 3 * -45 = -135 degrees and the icon +135.
void MoSlotButton::SetDirection(MoSlotButtonDirection direction) { SetAngle(static_cast<float>(direction) * kDegreesPerDirection); }

void MoSlotButton::SetAngle(float angle) {
  // Rejected before either rotation is set, so button and icon stay in step.
  if (!std::isfinite(angle)) {
    engine::Log::Warningf("MoSlotButton {}: angle {} is not a finite number; left as it was", sceneObject()->name(), angle);
    return;
  }
  engine::Transform* button = m_transform ? m_transform.get() : transform();
  if (button != nullptr) button->SetRotation(engine::Quaternion::Euler(0, 0, angle));
  if (engine::RectTransform* iconRect = m_iconTransform.get()) iconRect->SetLocalRotation(engine::Quaternion::Euler(0, 0, -angle));
}

void MoSlotButton::SetIcon(std::shared_ptr<engine::Sprite> sprite) {
  engine::Image* image = icon.get();
  if (image == nullptr) {
    engine::Log::Warningf("MoSlotButton {}: no icon to show the sprite on", sceneObject()->name());
    return;
  }
  image->sprite = std::move(sprite);
  image->SetNativeSize();
}

}  // namespace view
