// ButtonSizeFitter: the two rectangles a button's layout pairs (the button and its content),
// for scripts and layouts to read; it has no behaviour of its own.
#pragma once

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Ref.h"

namespace view {

class ButtonSizeFitter : public engine::Cloneable<ButtonSizeFitter> {
 public:
  engine::Ref<engine::RectTransform> rectTransform;
  engine::Ref<engine::RectTransform> contentRectTransform;
  std::string TypeName() const override { return "ButtonSizeFitter"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(rectTransform); map.Remap(contentRectTransform); }
};

}  // namespace view
