// Element icons as the content system hands them out (PNG bytes) turned into sprites: the
// whole picture, pivot at the centre, named after the key's file name as sprites are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/catalog/ContentSystem.h"
#include "platform/engine/Sprite.h"

namespace view {

// "Assets/Art/fire.png" -> "fire".
std::string SpriteNameOfKey(std::string_view key);
// Null with *error set when the bytes are not a PNG within the texture caps.
std::shared_ptr<engine::Sprite> SpriteFromAsset(const catalog::Asset& asset, std::string* error);
// The same for an asset a load handed out, then that load's content reference dropped: the
// sprite holds its own pixels, and a text that rebuilds for every change must not pile up
// references to bytes nobody reads again.
std::shared_ptr<engine::Sprite> TakeSpriteFromLoad(const catalog::AssetPtr& asset, std::string* error);

}  // namespace view
