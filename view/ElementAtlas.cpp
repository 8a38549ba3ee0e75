// Packing element icons into one texture and describing them as a text-mesh sprite set.
#include "view/ElementAtlas.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"
#include "view/ElementConfigs.h"

namespace view {
namespace {

// The sprite's pixel size, rounded up; false for an empty, negative or absurd one.
bool PixelSize(const engine::Sprite& s, int& w, int& h) {
  engine::Rect r = s.textureRect();
  const float limit = float(engine::DefaultTextureCaps().maxDimension);
  if (!(r.width > 0 && r.height > 0 && r.width <= limit && r.height <= limit)) return false;
  w = static_cast<int>(std::ceil(r.width));
  h = static_cast<int>(std::ceil(r.height));
  return true;
}

// Copies the sprite's rectangle of its texture into the atlas at `to`. The block is clamped to
// the source texture: a rectangle whose rounded-up size passes the edge copies only what
// exists and leaves the rest transparent.
void CopyIcon(const engine::Texture2D& source, const engine::Rect& from, const engine::Rect& to, engine::Texture2D& atlas) {
  const int sx = std::clamp(static_cast<int>(std::floor(from.x)), 0, source.width());
  const int sy = std::clamp(static_cast<int>(std::floor(from.y)), 0, source.height());
  const int w = std::min(static_cast<int>(to.width), source.width() - sx);
  const int h = std::min(static_cast<int>(to.height), source.height() - sy);
  if (w <= 0 || h <= 0) return;
  const int dx = static_cast<int>(to.x), dy = static_cast<int>(to.y);
  // Straight from the drawn pixels into the staged copy, one row at a time.
  auto src = source.pixels();
  std::span<const engine::Color32> row;
  for (int y = 0; y < h; ++y) {
    row = src.subspan(size_t(sy + y) * size_t(source.width()) + size_t(sx), size_t(w));
    atlas.SetPixels32(dx, dy + y, w, 1, row);
  }
}

}  // namespace

bool LayoutElementAtlas(ElementSpriteMap& sprites, int& width, int& height, std::string* error) {
  int64_t x = 0;
  int h = 0;
  for (auto& [name, entry] : sprites) {
    if (!entry.sprite) continue;
    int w = 0, eh = 0;
    if (!PixelSize(*entry.sprite, w, eh)) {
      // Nothing to show and nothing to scale by: the entry is left out, not divided by.
      engine::Log::Warningf("ElementText: sprite \"{}\" of {} has no size ({} x {}); left out", entry.sprite->name, name,
                            entry.sprite->textureRect().width, entry.sprite->textureRect().height);
      entry.sprite = nullptr;
      entry.rect = {};
      continue;
    }
    entry.rect = {float(x + kElementAtlasGap), float(kElementAtlasGap), float(w), float(eh)};
    x += w + kElementAtlasGap;
    h = std::max(h, eh + kElementAtlasGap);
    if (x > engine::DefaultTextureCaps().maxDimension) {
      if (error) *error = fmt::format("the icons are {} pixels wide, more than a texture may be", x);
      return false;
    }
  }
  width = static_cast<int>(x);
  height = h;
  return true;
}

std::shared_ptr<engine::SpriteAsset> BuildElementSpriteSet(ElementSpriteMap& sprites, const ElementAtlasOptions& options) {
  int width = 0, height = 0;
  std::string why;
  if (!LayoutElementAtlas(sprites, width, height, &why)) {
    engine::Log::Errorf("ElementText atlas: {}", why);
    return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;  // no entry has a sprite
  auto atlas = engine::Texture2D::Create(width, height, "ElementText atlas");
  if (!atlas) return nullptr;  // past the caps: logged by Create
  for (auto& [name, entry] : sprites) {
    if (!entry.sprite) continue;
    const engine::Texture2D* source = entry.sprite->texture.get();
    if (!source || !source->isReadable) {
      engine::Log::Error("set sprite texture of " + entry.sprite->name + " readable!!");
      continue;
    }
    CopyIcon(*source, entry.sprite->textureRect(), entry.rect, *atlas);
  }
  atlas->Apply();

  auto material = std::make_shared<engine::Material>(engine::Shader::Find("TextMeshPro/Sprite"), "ElementText sprites");
  material->SetMainTexture(atlas);

  // Height factors: the icon's share of the atlas height, smaller for icons the table shrinks.
  // An entry without a sprite or with a factor of 0 (a table scale of 0 or below) has no
  // display size: it is left out of the set, so no scale divides by it.
  std::vector<std::pair<TMPSpriteRect*, float>> shown;
  shown.reserve(sprites.size());
  float top = 0;
  for (auto& [name, entry] : sprites) {
    if (!entry.sprite) continue;
    entry.name = name;  // the map's key is the name tags use
    float f = entry.rect.height / float(height);
    if (options.configs)
      if (const ElementUIConfig* c = options.configs->Find(name)) f *= std::min(c->scale, kElementBaseScale);
    if (!(f > 0)) continue;
    shown.emplace_back(&entry, f);
    top = std::max(top, f);
  }

  auto set = std::make_shared<engine::SpriteAsset>();
  set->name = "ElementText sprites";
  set->glyphTable.reserve(shown.size());
  set->characterTable.reserve(shown.size());
  set->spriteInfoList.reserve(shown.size());
  int i = 0;
  for (auto [entry, factor] : shown) {
    const engine::Rect& r = entry->rect;
    engine::Vector2 offset;
    if (options.configs)
      if (const ElementUIConfig* c = options.configs->Find(entry->name)) offset = c->offset;
    engine::SpriteGlyph g;
    g.index = i;
    g.glyphRect = r;
    g.metrics = {r.width, r.height, offset.x + float(options.left), offset.y + r.height + float(options.bottom),
                 r.width + float(options.right)};
    set->glyphTable.push_back(g);
    set->characterTable.push_back({entry->name, i, factor / top * options.spriteScale});
    engine::SpriteInfo info;
    info.name = entry->name;
    info.x = r.x;
    info.y = r.y;
    info.width = r.width;
    info.height = r.height;
    engine::Vector2 p = entry->sprite->normalizedPivot();
    info.pivot = {-p.x * r.width, r.height - p.y * r.height};
    set->spriteInfoList.push_back(std::move(info));
    ++i;
  }
  set->UpdateLookupTables();
  set->spriteSheet = atlas;
  set->material = material;
  return set;
}

}  // namespace view
