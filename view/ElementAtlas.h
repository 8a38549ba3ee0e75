// The run-time atlas of the element icons a text names: the icons packed into one texture (one
// row, 2 pixels apart and above the bottom edge) and the sprite set a text-mesh text draws them
// from inline (glyphs, named characters with their scales, legacy sprite records). Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Sprite.h"

namespace view {

class ElementUIConfigList;

// One icon of a text: where it sits in the atlas, its element name and its sprite.
struct TMPSpriteRect {
  engine::Rect rect;
  std::string name;
  std::shared_ptr<engine::Sprite> sprite;
};

// Map order (by name) is the atlas order and the glyph numbering.
using ElementSpriteMap = std::map<std::string, TMPSpriteRect>;

struct ElementAtlasOptions {
  const ElementUIConfigList* configs = nullptr;  // scales and offsets by name; may be absent
  int left = 0, right = 0, bottom = 0;           // margins added to every icon's metrics
  float spriteScale = 1;
};

// The gap between icons and below them, in pixels.
inline constexpr int kElementAtlasGap = 2;
// The largest scale an icon takes in a text's height factors.
inline constexpr float kElementBaseScale = 0.7f;

// Places the entries that have a sprite: rect = (width so far + 2, 2, ceil w, ceil h), and
// writes the atlas size. A sprite whose size is not a positive finite number (within the caps)
// is dropped from its entry with a warning. False when the row would pass the texture caps.
bool LayoutElementAtlas(ElementSpriteMap& sprites, int& width, int& height, std::string* error);

// Lays out, copies the pixels (clamped to each source texture) and builds the sprite set with
// its atlas texture and sprite material. Null, logged, when nothing can be placed or the
// atlas cannot be made. An unreadable source texture is logged and leaves its place empty.
std::shared_ptr<engine::SpriteAsset> BuildElementSpriteSet(ElementSpriteMap& sprites, const ElementAtlasOptions& options);

}  // namespace view
