// MoSlotButton: a button that turns in eighths about Z while its icon stays upright on screen
// (the icon counter-turns by the same angle in its own frame).
#pragma once

#include <memory>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/ui/Graphics.h"

namespace view {

// Eighth turns clockwise from right.
enum class MoSlotButtonDirection { Right = 0, DownRight = 1, Down = 2, DownLeft = 3, Left = 4, UpLeft = 5, Up = 6, UpRight = 7 };

class MoSlotButton : public engine::Cloneable<MoSlotButton> {
 public:
  static constexpr float kDegreesPerDirection = -45;

  // The button's rectangle; when the scene leaves it unset, the component's own transform turns.
  engine::Ref<engine::RectTransform> m_transform;
  engine::Ref<engine::Image> icon;
  MoSlotButtonDirection initDirection = MoSlotButtonDirection::Right;
  // The icon's rectangle, taken when the component is created.
  engine::Ref<engine::RectTransform> m_iconTransform;

  void SetDirection(MoSlotButtonDirection direction);
  // angle in degrees about Z; the icon gets -angle locally.
  void SetAngle(float angle);
  // The icon shows sprite at its native size (nothing to size without a sprite).
  void SetIcon(std::shared_ptr<engine::Sprite> sprite);

  std::string TypeName() const override { return "MoSlotButton"; }

 protected:
  void Awake() override;

 protected:
  void RemapReferences(const engine::CloneMap& map) override {
    map.Remap(m_transform);
    map.Remap(icon);
    map.Remap(m_iconTransform);
  }
};

}  // namespace view
