/*
 * Decodes loaded PNG bytes into a sprite that carries the file name of its asset key, the name
 * ElementText later uses to match it to an element. The load variant decodes first and then drops
 * the content reference, whether or not decoding worked.
 */
#include "view/ElementSprite.h"

#include <span>

#include "content/ContentAccess.h"
#include "platform/engine/Texture.h"

namespace view {

std::string SpriteNameOfKey(std::string_view key) {
  size_t slash = key.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? key : key.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  // Only the last extension goes, and a leading dot counts as part of the name: "Art/a.b.png"
  // gives "a.b", "Art/.png" gives ".png".
  return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

std::shared_ptr<engine::Sprite> SpriteFromAsset(const catalog::Asset& asset, std::string* error) {
  std::string name = SpriteNameOfKey(asset.key);
  auto texture = engine::Texture2D::FromPng(std::span<const std::byte>(asset.bytes), name, error);
  if (!texture) return nullptr;
  auto sprite = engine::Sprite::Create(texture, {0, 0, float(texture->width()), float(texture->height())}, {0.5f, 0.5f},
                                       100, name);
  if (!sprite && error) *error = "the picture has no pixels";
  return sprite;
}

}  // namespace view

namespace view {

std::shared_ptr<engine::Sprite> TakeSpriteFromLoad(const catalog::AssetPtr& asset, std::string* error) {
  if (!asset) return nullptr;
  auto sprite = SpriteFromAsset(*asset, error);
  if (catalog::ContentSystem* cs = ContentAccess::Get()) cs->Release(asset->key);
  return sprite;
}

}  // namespace view
