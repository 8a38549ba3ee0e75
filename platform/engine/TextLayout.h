// Text layout shared by the legacy UI text and the text-mesh texts: characters placed on lines
// from a font's real glyph metrics, with wrapping at spaces (and between CJK characters), line
// and character spacing, bold/italic, colour, size and sprite tags. Results are written into a caller-owned
// object whose buffers are reused, so laying out again allocates nothing once they have grown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/engine/Font.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/TextAssets.h"

namespace engine {

enum class TextCase { AsIs, Upper, Lower };

struct TextSettings {
  const Font* font = nullptr;
  int fontSize = 14;
  FontStyle style = FontStyle::Normal;
  float lineSpacing = 1;       // times the font's line height between baselines
  float characterSpacing = 0;  // pixels added after every character
  float wordSpacing = 0;       // pixels added after every space
  float wrapWidth = 0;         // <= 0: lines break only at '\n'
  bool richText = false;       // <b> <i> <color=…> <size=…> are markup, not text
  // Layout pixels per unit of a <size=N> value (a caller laying out at a rounded size scales
  // the tag's value the same way).
  float sizeTagScale = 1;
  // Lines that do not end within maxHeight from the top are left out, with their characters.
  bool truncate = false;
  float maxHeight = 0;
  TextCase textCase = TextCase::AsIs;
  Color color;                 // colour of characters outside <color> tags
  // With rich text, <sprite=N> and <sprite name="x"> show sprites of this set, one em square
  // each; without a set (or for a sprite it lacks) the tag is text.
  const SpriteSetRef* sprites = nullptr;
  // A sprite set with an atlas (glyph rectangles and metrics) wins over `sprites`: a sprite is
  // its glyph's metrics scaled so that a character of scale 1 is as tall as the ascender, and
  // the sprite index is the character's index in the set.
  const SpriteAsset* spriteAtlas = nullptr;
};

// One character as laid out; x is the pen position on its line, baseline the line's baseline,
// both in pixels from the top-left of the text with y up (baselines are negative).
struct LaidOutChar {
  char32_t c = 0;
  uint32_t byteOffset = 0;  // where it starts in the source text
  uint32_t line = 0;
  float x = 0;
  float baseline = 0;
  FontStyle style = FontStyle::Normal;
  Color color;
  GlyphMetrics glyph;
  int size = 0;  // the pixel size it was measured at: its <size> run's, else the text's
  bool visible = false;  // has ink: not a space or control character
  int sprite = -1;       // index in the sprite set for an inline sprite (c is U+FFFC)
};

struct LaidOutLine {
  uint32_t firstChar = 0;
  uint32_t charCount = 0;  // including a trailing space the wrap left on it
  float width = 0;         // up to the last character that is not a space
  float baseline = 0;
  float ascender = 0;  // of its tallest run; the baseline sits this far below the line's top
  float bottom = 0;    // from the text's top to below this line: the text's height if it ended here
};

struct TextLayoutResult {
  std::vector<LaidOutChar> chars;
  std::vector<LaidOutLine> lines;
  LineMetrics metrics;  // of the text's own size
  float width = 0;   // the widest line
  // The first line's top to the last line's bottom; with one size throughout, the line height
  // plus the spaced lines after it. 0 for no text.
  float height = 0;

  void Clear() {
    chars.clear();
    lines.clear();
    width = height = 0;
  }
};

// Lays text out; without a font the result is empty.
void LayoutText(std::string_view text, const TextSettings& settings, TextLayoutResult& out);

// Characters a line may break before and after without a space (CJK ideographs, kana, hangul,
// fullwidth forms).
bool IsBreakAnywhere(char32_t c);

}  // namespace engine
