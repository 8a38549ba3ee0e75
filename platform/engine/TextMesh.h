// Text-mesh texts: a string laid out in its RectTransform from a text-mesh font's real glyph
// metrics into one quad per character (corners, baseline, colour), with bounds, colours,
// character/word/line spacing, styles, a shared material, an inline sprite set and a
// text-changed event. TextMeshUI lives in a canvas; TextMeshWorld in the scene (not a raycast
// target). The mesh is rebuilt only when something it depends on changed. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Graphic.h"
#include "platform/engine/Math.h"
#include "platform/engine/TextAssets.h"
#include "platform/engine/TextLayout.h"
#include "platform/engine/ui/Signal.h"
#include "platform/engine/ui/Text.h"

namespace engine {

// Style flags of a text-mesh text; they combine.
enum class FontStyles : uint32_t {
  Normal = 0,
  Bold = 1,
  Italic = 2,
  Underline = 4,
  LowerCase = 8,
  UpperCase = 16,
  SmallCaps = 32,
  Strikethrough = 64,
};
constexpr FontStyles operator|(FontStyles a, FontStyles b) {
  return static_cast<FontStyles>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasStyle(FontStyles set, FontStyles flag) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}
constexpr uint32_t kAllFontStyles = 127;

// One character of the mesh, in the transform's local space (y up).
struct TextMeshCharacter {
  char32_t character = 0;
  uint32_t index = 0;  // byte offset in the text
  uint32_t line = 0;
  bool isVisible = false;
  int spriteIndex = -1;
  float baseLine = 0;
  float pointSize = 0;  // the size it is drawn at: its <size> run's, else the text's
  Vector3 bottomLeft, topLeft, topRight, bottomRight;
  Color color;
};

struct TextMeshBounds {
  Vector3 min, max;  // of the visible characters' quads; both zero for no visible character
  Vector3 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2, 0}; }
  Vector3 size() const { return {max.x - min.x, max.y - min.y, 0}; }
};

class TextMeshText : public Graphic {
 public:
  const std::string& text() const { return m_text; }
  // Raises the text-changed event when the text differs.
  void SetText(std::string_view text);

  const std::shared_ptr<TextMeshFont>& font() const { return m_font; }
  void SetFont(std::shared_ptr<TextMeshFont> font);
  float fontSize() const { return m_fontSize; }
  void SetFontSize(float size);  // clamped to [1, Font::kMaxPixelSize]
  FontStyles fontStyle() const { return m_style; }
  void SetFontStyle(FontStyles style);
  // In hundredths of an em, as designers give them; line spacing is added to the font's line
  // height.
  float characterSpacing() const { return m_characterSpacing; }
  void SetCharacterSpacing(float v);
  float wordSpacing() const { return m_wordSpacing; }
  void SetWordSpacing(float v);
  float lineSpacing() const { return m_lineSpacing; }
  void SetLineSpacing(float v);
  bool enableWordWrapping() const { return m_wrap; }
  void SetEnableWordWrapping(bool wrap);
  TextAnchor alignment() const { return m_alignment; }
  void SetAlignment(TextAnchor a);
  bool richText() const { return m_richText; }
  void SetRichText(bool rich);
  void SetColor(Color c);

  // The material drawn with: the one set here, else the font's.
  std::shared_ptr<const MaterialRef> sharedMaterial() const;
  void SetSharedMaterial(std::shared_ptr<const MaterialRef> material);
  const std::shared_ptr<const SpriteSetRef>& spriteAsset() const { return m_sprites; }
  void SetSpriteAsset(std::shared_ptr<const SpriteSetRef> sprites);
  // A sprite set with its atlas (what a text builds at run time for the icons it names); while
  // set it is the one tags are looked up in, and screenshots draw its glyphs from the atlas.
  const std::shared_ptr<const SpriteAsset>& spriteAtlas() const { return m_spriteAtlas; }
  void SetSpriteAtlas(std::shared_ptr<const SpriteAsset> atlas);

  // The mesh, rebuilt first if anything changed since the last build.
  const std::vector<TextMeshCharacter>& characters();
  int characterCount();
  int lineCount();
  TextMeshBounds bounds();
  // The size the text wants: unwrapped width, height wrapped to the rectangle.
  float preferredWidth();
  float preferredHeight();
  // Rebuilds now even when nothing changed (content that edits the mesh afterwards calls it).
  void ForceMeshUpdate();
  // The mesh for components that reshape it after it is built (bending, fading letters): edits
  // stay what is drawn until the next rebuild.
  std::vector<TextMeshCharacter>& EditableCharacters() {
    characters();
    return m_chars;
  }
  uint64_t meshBuilds() const { return m_builds; }

  // The text-changed event of every text-mesh text: listeners get the text whose text changed.
  static Signal<TextMeshText*>& TextChanged();

 protected:
  TextMeshText() = default;
  TextMeshText(const TextMeshText& other);

 private:
  void MarkDirty() { m_dirty = true; }
  void Rebuild();
  TextSettings Settings(float wrapWidth) const;
  Rect Box() const;

  std::string m_text;
  std::shared_ptr<TextMeshFont> m_font;
  float m_fontSize = 36;
  FontStyles m_style = FontStyles::Normal;
  float m_characterSpacing = 0;
  float m_wordSpacing = 0;
  float m_lineSpacing = 0;
  bool m_wrap = true;
  TextAnchor m_alignment = TextAnchor::UpperLeft;
  bool m_richText = true;
  Color m_lastColor;
  std::shared_ptr<const MaterialRef> m_material;
  std::shared_ptr<const SpriteSetRef> m_sprites;
  std::shared_ptr<const SpriteAsset> m_spriteAtlas;

  bool m_dirty = true;
  bool m_notifying = false;
  Rect m_builtBox;  // the rectangle the mesh was built in (a resize rebuilds)
  TextLayoutResult m_layout;
  TextLayoutResult m_measure;
  std::vector<TextMeshCharacter> m_chars;
  TextMeshBounds m_bounds;
  uint64_t m_builds = 0;
};

class TextMeshUI : public Cloneable<TextMeshUI, TextMeshText> {
 public:
  std::string TypeName() const override { return "TextMeshUI"; }
};

class TextMeshWorld : public Cloneable<TextMeshWorld, TextMeshText> {
 public:
  TextMeshWorld() { raycastTarget = false; }
  std::string TypeName() const override { return "TextMeshWorld"; }
};

}  // namespace engine
