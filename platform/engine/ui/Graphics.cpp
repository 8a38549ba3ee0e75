/*
 * Applies an image's fill fraction and fits its rectangle to its sprite.
 */
#include "platform/engine/ui/Graphics.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"

namespace engine {

bool Image::SetFillAmount(float amount) {
  // Tested before the clamp, which would let NaN through into the stored amount.
  if (std::isnan(amount)) return false;
  m_fillAmount = std::clamp(amount, 0.f, 1.f);
  return true;
}

void Image::SetNativeSize() {
  if (!sprite || sceneObject() == nullptr) return;
  if (RectTransform* rt = sceneObject()->rectTransform()) rt->SetSize({sprite->width, sprite->height});
}

}  // namespace engine
