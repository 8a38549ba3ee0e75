// The visible UI widgets as data: Image (a sprite, tint, fill amount, native size) and Text
// (a string with a font size; its preferred size is estimated from the glyph count, as the
// headless engine draws nothing). Both are Graphics, so the raycast hits them. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/Graphic.h"
#include "platform/engine/Math.h"

namespace engine {

// An image asset as the UI sees it: a name and a size in pixels.
struct Sprite {
  std::string name;
  float width = 0;
  float height = 0;
};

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

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Cloneable<Text, Graphic> {
 public:
  std::string text;
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool richText = true;

  // Glyphs x half the font size, widest line; lines x 1.2 font size.
  float preferredWidth() const;
  float preferredHeight() const;
  std::string TypeName() const override { return "Text"; }

  Text() { raycastTarget = false; }  // labels let clicks through to their widget
};

// UTF-8 code points in s (invalid bytes count one each).
size_t CodePointCount(std::string_view s);

}  // namespace engine
