// Sprites from textures and the sprite set's lookups.
#include "platform/engine/Sprite.h"

#include <cmath>

#include "platform/engine/Log.h"
#include "platform/engine/Texture.h"

namespace engine {

// Turns a fractional pivot into pixels when a sprite is built, then derives the bounds and the
// fraction back from the stored pixels and size. The sprite set answers lookups from two maps
// built out of its public tables, so UpdateLookupTables has to run again after those tables
// change.
std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float ppu,
                                       std::string_view name) {
  if (!texture) {
    Log::Errorf("sprite \"{}\": no texture", name);
    return nullptr;
  }
  bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
  // NaN makes each of these comparisons false, so without the finite test it would pass. Touching
  // the far edge is allowed: x 96 with width 32 fits a texture 128 wide.
  if (!finite || rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
      rect.x + rect.width > float(texture->width()) || rect.y + rect.height > float(texture->height())) {
    Log::Errorf("sprite \"{}\": rectangle ({}, {}, {}, {}) is empty or leaves its {}x{} texture", name, rect.x, rect.y,
                rect.width, rect.height, texture->width(), texture->height());
    return nullptr;
  }
  auto s = std::make_shared<Sprite>();
  s->name = name;
  s->width = rect.width;
  s->height = rect.height;
  s->texture = std::move(texture);
  s->rect = rect;
  s->pivot = {pivot.x * rect.width, pivot.y * rect.height};
  s->pixelsPerUnit = ppu > 0 && std::isfinite(ppu) ? ppu : 100;
  return s;
}

Rect Sprite::bounds() const {
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
  // A 64x32 sprite with pivot (32, 16) at 100 pixels per unit gives (-0.32, -0.16, 0.64, 0.32).
  return {-pivot.x / ppu, -pivot.y / ppu, width / ppu, height / ppu};
}

Vector2 Sprite::normalizedPivot() const {
  return {width > 0 ? pivot.x / width : 0.f, height > 0 ? pivot.y / height : 0.f};
}

void SpriteAsset::UpdateLookupTables() {
  m_characterByName.clear();
  m_glyphByIndex.clear();
  // emplace keeps the existing entry, so among duplicate names the lowest index wins.
  for (size_t i = 0; i < characterTable.size(); ++i) m_characterByName.emplace(characterTable[i].name, int(i));
  for (size_t i = 0; i < glyphTable.size(); ++i) m_glyphByIndex.emplace(glyphTable[i].index, i);
}

int SpriteAsset::CharacterIndexByName(std::string_view n) const {
  auto it = m_characterByName.find(n);
  return it == m_characterByName.end() ? -1 : it->second;
}

const SpriteGlyph* SpriteAsset::GlyphByIndex(int index) const {
  auto it = m_glyphByIndex.find(index);
  // The position is checked again because glyphTable may have shrunk since the maps were built.
  return it == m_glyphByIndex.end() || it->second >= glyphTable.size() ? nullptr : &glyphTable[it->second];
}

}  // namespace engine
