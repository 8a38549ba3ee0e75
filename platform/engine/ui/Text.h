// The legacy UI text: a string drawn with a font, style and size in its RectTransform, with the
// engine's best fit between a minimum and maximum size. Sizes come from the font's real glyph
// metrics (FreeType); a text without a font estimates them from its character count. Layouts are
// cached, so asking again for an unchanged text does no layout and allocates nothing. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Font.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/TextLayout.h"

namespace engine {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

class Text : public Cloneable<Text, Graphic> {
 public:
  std::string text;
  std::shared_ptr<Font> font;
  FontStyle fontStyle = FontStyle::Normal;
  int fontSize = 14;
  float lineSpacing = 1;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool richText = true;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  // Truncate: layout() holds only the lines that end within the rectangle's height (none when
  // not even the first fits); Overflow keeps them all. Preferred sizes and best fit measure the
  // whole text either way.
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  // Best fit: the size drawn is the largest in [min, max] whose layout fits the rectangle.
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10;
  int resizeTextMaxSize = 40;

  // At fontSize: the widest line without wrapping, and the height wrapped to the rectangle's
  // width (when wrapping). Without a font: glyphs x half the font size, lines x 1.2 font size.
  float preferredWidth() const;
  float preferredHeight() const;
  // The size the text is drawn at: the best-fit size when best fit is on, else fontSize.
  int fontSizeUsedForBestFit() const;
  // The layout as drawn (at fontSizeUsedForBestFit, wrapped to the rectangle, cut to its height
  // when truncating); empty without a font.
  const TextLayoutResult& layout() const;

  // Layouts done so far (tests assert that unchanged text is not laid out again).
  uint64_t layoutCount() const { return m_layouts; }

  std::string TypeName() const override { return "Text"; }

  Text() { raycastTarget = false; }  // labels let clicks through to their widget

 private:
  // What a layout depends on; a cached layout is reused while its key matches.
  struct Key {
    std::string text;
    const Font* font = nullptr;
    int size = 0;
    FontStyle style = FontStyle::Normal;
    float wrapWidth = 0;
    float lineSpacing = 0;
    bool richText = false;
    bool truncate = false;
    float maxHeight = 0;
    bool Matches(const Text& t, int size, float wrap, bool truncate = false, float maxHeight = 0) const;
  };
  struct Cached {
    Key key;
    bool valid = false;
    TextLayoutResult result;
  };
  struct FitCache {
    Key key;
    int minSize = 0, maxSize = 0;
    float width = 0, height = 0;
    bool valid = false;
    int size = 0;
  };

  float RectWidth() const;
  float RectHeight() const;
  float WrapWidth() const;
  const TextLayoutResult& LayoutAt(Cached& slot, int size, float wrap, bool truncate = false, float maxHeight = 0) const;
  int BestFitSize() const;

  mutable Cached m_unwrapped;  // preferredWidth
  mutable Cached m_wrapped;    // preferredHeight
  mutable Cached m_drawn;      // layout(): at the drawn size
  mutable Cached m_probe;      // best-fit search
  mutable FitCache m_fit;
  mutable uint64_t m_layouts = 0;
};

// UTF-8 code points in s (invalid bytes count one each).
size_t CodePointCount(std::string_view s);

}  // namespace engine
