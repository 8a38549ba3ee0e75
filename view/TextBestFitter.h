// TextBestFitter: shrinks a text box uniformly so that its text fits a container of a given
// area, widening the box first so that the text wraps into a shape close to the container's.
// Works every frame once anything moved by a pixel or more. Main thread.
#pragma once

#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Ref.h"

namespace view {

class TextBestFitter : public engine::Cloneable<TextBestFitter> {
 public:
  engine::Ref<engine::RectTransform> rectTransform;      // the container (this object's unless set)
  engine::Ref<engine::RectTransform> textRectTransform;  // the text's box
  // What the last fit saw; -1 until the first.
  float _textHeight = -1, _height = -1, _width = -1;

  // One fit now (what every frame does). Nothing while a size is 0 or less.
  void Fit();
  std::string TypeName() const override { return "TextBestFitter"; }

 protected:
  void Awake() override;
  void Update() override { Fit(); }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(rectTransform); map.Remap(textRectTransform); }
};

}  // namespace view
