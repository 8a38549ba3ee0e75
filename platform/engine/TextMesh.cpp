/*
 * Turns a string and its style settings into one positioned quad per character. Setters that
 * affect the layout store their value and mark the mesh stale; reads of characters, lines or
 * bounds go through characters(), which calls Rebuild when the flag, the colour or the rectangle
 * says so. Settings converts the text's own units into those of a whole-pixel font size,
 * LayoutText places the characters, and Rebuild scales the result back and aligns it in the
 * transform's rectangle.
 */
#include "platform/engine/TextMesh.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"

namespace engine {

namespace {

// Gives the share of a line's free width that goes to its left: in a box 200 wide, a line of 80
// starts at 0, 60 or 120.
float AlignX(TextAnchor a) {
  switch (a) {
    case TextAnchor::UpperCenter: case TextAnchor::MiddleCenter: case TextAnchor::LowerCenter: return 0.5f;
    case TextAnchor::UpperRight: case TextAnchor::MiddleRight: case TextAnchor::LowerRight: return 1;
    default: return 0;
  }
}

float AlignY(TextAnchor a) {  // 0 top, 0.5 middle, 1 bottom
  switch (a) {
    case TextAnchor::MiddleLeft: case TextAnchor::MiddleCenter: case TextAnchor::MiddleRight: return 0.5f;
    case TextAnchor::LowerLeft: case TextAnchor::LowerCenter: case TextAnchor::LowerRight: return 1;
    default: return 0;
  }
}

// Replaces NaN and infinities with 0 so that they cannot spread through the layout arithmetic.
float Finite(float v) { return std::isfinite(v) ? v : 0.f; }

}  // namespace

// Allocated on first use and never deleted, so the signal stays usable while other static objects
// are destroyed at exit.
Signal<TextMeshText*>& TextMeshText::TextChanged() {
  static auto* signal = new Signal<TextMeshText*>();
  return *signal;
}

// Copies the settings only. The mesh, layout, build count and flags start from their defaults, so
// m_dirty is true and the copy builds its own mesh at its first read. A new setting must be added
// to this list by hand.
TextMeshText::TextMeshText(const TextMeshText& other)
    : Graphic(other),
      m_text(other.m_text),
      m_font(other.m_font),
      m_fontSize(other.m_fontSize),
      m_style(other.m_style),
      m_characterSpacing(other.m_characterSpacing),
      m_wordSpacing(other.m_wordSpacing),
      m_lineSpacing(other.m_lineSpacing),
      m_wrap(other.m_wrap),
      m_alignment(other.m_alignment),
      m_richText(other.m_richText),
      m_material(other.m_material),
      m_sprites(other.m_sprites),
      m_spriteAtlas(other.m_spriteAtlas) {}

void TextMeshText::SetText(std::string_view text) {
  if (text == m_text) return;
  m_text.assign(text);
  // Marked before the event is raised, so a listener that reads characters() already gets the mesh
  // of the new text.
  MarkDirty();
  // A listener that sets the text again does not raise the event from inside it.
  if (m_notifying) return;
  // The flag belongs to this text alone: a listener may still change another text, and that one
  // raises its own event.
  m_notifying = true;
  TextChanged().Invoke("the text-changed event", this);
  m_notifying = false;
}

void TextMeshText::SetFont(std::shared_ptr<TextMeshFont> font) {
  m_font = std::move(font);
  MarkDirty();
}
void TextMeshText::SetFontSize(float size) {
  // Finite runs first because std::clamp passes NaN through. An infinite size therefore ends up as
  // 1, not as the maximum. The lower bound also keeps later divisions by the size ratio away from
  // zero.
  m_fontSize = std::clamp(Finite(size), 1.f, static_cast<float>(Font::kMaxPixelSize));
  MarkDirty();
}
void TextMeshText::SetFontStyle(FontStyles style) {
  m_style = static_cast<FontStyles>(static_cast<uint32_t>(style) & kAllFontStyles);
  MarkDirty();
}
void TextMeshText::SetCharacterSpacing(float v) {
  m_characterSpacing = Finite(v);
  MarkDirty();
}
void TextMeshText::SetWordSpacing(float v) {
  m_wordSpacing = Finite(v);
  MarkDirty();
}
void TextMeshText::SetLineSpacing(float v) {
  m_lineSpacing = Finite(v);
  MarkDirty();
}
void TextMeshText::SetEnableWordWrapping(bool wrap) {
  m_wrap = wrap;
  MarkDirty();
}
void TextMeshText::SetAlignment(TextAnchor a) {
  m_alignment = a;
  MarkDirty();
}
void TextMeshText::SetRichText(bool rich) {
  m_richText = rich;
  MarkDirty();
}
// Needs no MarkDirty, because characters() compares the colour with the one last built.
void TextMeshText::SetColor(Color c) { color = c; }

std::shared_ptr<const MaterialRef> TextMeshText::sharedMaterial() const {
  if (m_material) return m_material;
  return m_font ? m_font->material : nullptr;
}
// The material plays no part in the layout, so the mesh stays valid.
void TextMeshText::SetSharedMaterial(std::shared_ptr<const MaterialRef> material) { m_material = std::move(material); }
void TextMeshText::SetSpriteAsset(std::shared_ptr<const SpriteSetRef> sprites) {
  m_sprites = std::move(sprites);
  MarkDirty();
}

void TextMeshText::SetSpriteAtlas(std::shared_ptr<const SpriteAsset> atlas) {
  m_spriteAtlas = std::move(atlas);
  MarkDirty();
}

Rect TextMeshText::Box() const {
  const SceneObject* o = sceneObject();
  const RectTransform* rt = o ? o->rectTransform() : nullptr;
  return rt ? rt->rect() : Rect{};
}

// The result borrows raw pointers to the font, sprites and atlas, so it must not outlive the
// shared pointers held by this text.
TextSettings TextMeshText::Settings(float wrapWidth) const {
  TextSettings s;
  s.font = m_font ? m_font->font.get() : nullptr;
  const int px = std::max(1, static_cast<int>(std::lround(m_fontSize)));
  // A size of 10.4 gives px 10 and k 1.04. Lengths handed to the layout are divided by k, and
  // Rebuild multiplies the results by it.
  const float k = m_fontSize / static_cast<float>(px);  // pixel-size metrics to the real size
  s.fontSize = px;
  bool bold = HasStyle(m_style, FontStyles::Bold), italic = HasStyle(m_style, FontStyles::Italic);
  s.style = bold && italic ? FontStyle::BoldAndItalic : bold ? FontStyle::Bold : italic ? FontStyle::Italic : FontStyle::Normal;
  // Upper case wins when LowerCase is set too, and small caps are laid out as plain upper case.
  s.textCase = HasStyle(m_style, FontStyles::UpperCase) || HasStyle(m_style, FontStyles::SmallCaps) ? TextCase::Upper
               : HasStyle(m_style, FontStyles::LowerCase)                                         ? TextCase::Lower
                                                                                                  : TextCase::AsIs;
  // Spacings are hundredths of an em; the layout works in pixels of the rounded size.
  s.characterSpacing = m_characterSpacing * m_fontSize / 100.f / k;
  // With size 10.4 and a spacing of 50, this is 5.2 / 1.04 = 5 layout pixels, which scale back to
  // 5.2.
  s.wordSpacing = m_wordSpacing * m_fontSize / 100.f / k;
  if (s.font) {
    float lh = s.font->Lines(px, s.style).lineHeight;
    // Turns an added distance into a multiple of the line height: 3.6 pixels over a line height of
    // 40 give 1.09. Without a usable line height the factor stays 1, which avoids dividing by
    // zero.
    if (lh > 0) s.lineSpacing = 1 + (m_lineSpacing * m_fontSize / 100.f / k) / lh;
  }
  s.wrapWidth = wrapWidth > 0 ? wrapWidth / k : 0;
  s.richText = m_richText;
  s.sizeTagScale = 1 / k;  // a <size> value is in the text's own units, like fontSize
  s.color = color;
  s.sprites = m_sprites.get();
  s.spriteAtlas = m_spriteAtlas.get();
  return s;
}

void TextMeshText::Rebuild() {
  const Rect box = Box();
  // The box and colour used here are remembered, since later reads compare against them to decide
  // whether to rebuild.
  m_builtBox = box;
  m_lastColor = color;
  m_dirty = false;
  ++m_builds;
  LayoutText(m_text, Settings(m_wrap ? box.width : 0), m_layout);
  // Must round exactly as Settings does, or k would not undo its division.
  const int px = std::max(1, static_cast<int>(std::lround(m_fontSize)));
  const float k = m_fontSize / static_cast<float>(px);
  // y points up, so box.y + box.height is the top edge. For a box from 0 to 100 and a text 40
  // high, top is 100, 70 or 40 for upper, middle and lower. A text taller than the box makes the
  // difference negative and sticks out above it unless upper-aligned.
  const float top = box.y + box.height - AlignY(m_alignment) * (box.height - m_layout.height * k);
  const float ax = AlignX(m_alignment);

  m_chars.resize(m_layout.chars.size());
  bool any = false;
  m_bounds = {};
  for (size_t i = 0; i < m_layout.chars.size(); ++i) {
    const LaidOutChar& c = m_layout.chars[i];
    const LaidOutLine& line = m_layout.lines[c.line];
    // Each line is aligned by its own width, which leaves out trailing spaces.
    const float left = box.x + ax * (box.width - line.width * k);
    TextMeshCharacter& out = m_chars[i];
    out.character = c.c;
    out.index = c.byteOffset;
    out.line = c.line;
    out.isVisible = c.visible;
    out.spriteIndex = c.sprite;
    out.color = c.color;
    out.baseLine = top + c.baseline * k;
    out.pointSize = static_cast<float>(c.size) * k;
    // An invisible character collapses to a point on the baseline at its pen position. It keeps
    // its entry, so indices match those of the layout.
    float x0 = left + (c.x + (c.visible ? c.glyph.bearingX : 0)) * k;
    float x1 = c.visible ? x0 + c.glyph.width * k : x0;
    float y1 = c.visible ? out.baseLine + c.glyph.bearingY * k : out.baseLine;
    // The bottom is measured down from the glyph's top: baseline 70, bearingY 8 and height 11 at k
    // 1 give a quad from 67 to 78.
    float y0 = c.visible ? y1 - c.glyph.height * k : out.baseLine;
    out.bottomLeft = {x0, y0, 0};
    out.topLeft = {x0, y1, 0};
    out.topRight = {x1, y1, 0};
    out.bottomRight = {x1, y0, 0};
    if (!c.visible) continue;
    // The first visible quad seeds the bounds; growing them from zero would wrongly pull in the
    // origin.
    if (!any) {
      m_bounds.min = {x0, y0, 0};
      m_bounds.max = {x1, y1, 0};
      any = true;
    } else {
      m_bounds.min = {std::min(m_bounds.min.x, x0), std::min(m_bounds.min.y, y0), 0};
      m_bounds.max = {std::max(m_bounds.max.x, x1), std::max(m_bounds.max.y, y1), 0};
    }
  }
}

const std::vector<TextMeshCharacter>& TextMeshText::characters() {
  // Colours are plain fields of the graphic; a change shows at the next read.
  if (m_dirty || !(m_lastColor == color) || !(Box() == m_builtBox)) Rebuild();
  return m_chars;
}

int TextMeshText::characterCount() { return static_cast<int>(characters().size()); }

int TextMeshText::lineCount() {
  // Called for its side effect: it brings m_layout up to date before the lines are counted.
  characters();
  return static_cast<int>(m_layout.lines.size());
}

TextMeshBounds TextMeshText::bounds() {
  characters();
  return m_bounds;
}

// Lays the text out afresh on each call, into m_measure, so that m_layout keeps matching the built
// mesh.
float TextMeshText::preferredWidth() {
  LayoutText(m_text, Settings(0), m_measure);
  return m_measure.width * m_fontSize / static_cast<float>(std::max(1, static_cast<int>(std::lround(m_fontSize))));
}

// Uses the layout of the current mesh, so with wrapping on the answer depends on the rectangle's
// width.
float TextMeshText::preferredHeight() {
  characters();
  return m_layout.height * m_fontSize / static_cast<float>(std::max(1, static_cast<int>(std::lround(m_fontSize))));
}

// Overwrites edits made through EditableCharacters and counts as a build.
void TextMeshText::ForceMeshUpdate() { Rebuild(); }

}  // namespace engine
