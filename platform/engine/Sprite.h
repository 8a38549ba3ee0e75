// Sprite: a rectangle of a texture with a pivot, as UI images and text icons show it; and the
// sprite set a text-mesh text draws inline icons from (glyphs, named characters, an atlas).
// A sprite may also be size-only (no texture), as scripts make placeholders. Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {

class Texture2D;
class Material;

struct Sprite {
  std::string name;
  float width = 0;   // the rectangle's size in pixels
  float height = 0;
  std::shared_ptr<Texture2D> texture;  // null: a size-only sprite
  Rect rect;                           // within the texture, pixels, bottom-left origin
  Vector2 pivot;                       // pixels from the rectangle's minimum corner
  float pixelsPerUnit = 100;

  // A sprite of `rect` of `texture`; pivot normalised ((0.5, 0.5): the centre). Null, logged,
  // for a missing texture or a rectangle that is empty or leaves the texture.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 normalizedPivot = {0.5f, 0.5f},
                                        float pixelsPerUnit = 100, std::string_view name = {});
  // The rectangle in the texture (the whole sprite: this engine packs no sprite tightly).
  Rect textureRect() const { return rect; }
  // Local bounds in world units: the pivot sits at the origin.
  Rect bounds() const;
  // The pivot as a fraction of the rectangle.
  Vector2 normalizedPivot() const;
};

// What a text-mesh text needs to draw `<sprite name=...>` tags: glyphs (atlas rectangles and
// metrics), characters (names to glyphs, with a scale) and the legacy per-sprite records.
struct SpriteGlyphMetrics {
  float width = 0, height = 0, horizontalBearingX = 0, horizontalBearingY = 0, horizontalAdvance = 0;
};
struct SpriteGlyph {
  int index = 0;
  Rect glyphRect;  // in the atlas, pixels
  SpriteGlyphMetrics metrics;
  float scale = 1;
};
struct SpriteCharacter {
  std::string name;
  int glyphIndex = 0;
  float scale = 1;
};
struct SpriteInfo {
  std::string name;
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 pivot;
};

class SpriteAsset {
 public:
  std::string name;
  std::shared_ptr<Texture2D> spriteSheet;
  std::shared_ptr<Material> material;
  std::vector<SpriteGlyph> glyphTable;
  std::vector<SpriteCharacter> characterTable;
  std::vector<SpriteInfo> spriteInfoList;

  // Rebuilds the name and index lookups after the tables changed.
  void UpdateLookupTables();
  // -1 when no character has the name (or the lookups are stale).
  int CharacterIndexByName(std::string_view name) const;
  const SpriteGlyph* GlyphByIndex(int index) const;

 private:
  std::map<std::string, int, std::less<>> m_characterByName;
  std::map<int, size_t> m_glyphByIndex;
};

}  // namespace engine
