// The visible UI widgets as data: Image (a sprite, tint, fill amount, native size); the legacy
// Text lives in ui/Text.h. Both are Graphics, so the raycast hits them. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/Graphic.h"
#include "platform/engine/Math.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/ui/Text.h"

namespace engine {


enum class ImageType { Simple, Sliced, Tiled, Filled };

class Image : public Cloneable<Image, Graphic> {
 public:
  std::shared_ptr<Sprite> sprite;
  ImageType type = ImageType::Simple;
  bool preserveAspect = false;

  float fillAmount() const { return m_fillAmount; }
  // Clamped to [0, 1]; NaN is refused (false).
  bool SetFillAmount(float amount);
  // Sizes the RectTransform to the sprite's pixel size (nothing without a sprite).
  void SetNativeSize();
  std::string TypeName() const override { return "Image"; }

 private:
  float m_fillAmount = 1;
};

}  // namespace engine
