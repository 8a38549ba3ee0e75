// What text-mesh texts draw with, as small shared data: a material and a sprite set are named
// references that the render side resolves to its textures and shaders; a text-mesh font pairs
// a font face with its default material. Immutable once shared; any thread may read them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Font.h"

namespace engine {

struct MaterialRef {
  std::string name;
  std::string shader;   // the shader content expects, by name; empty for the font's own
  std::string texture;  // main texture by name (a sprite atlas for sprite materials)
};

// Named sprites a text shows inline with <sprite=N> or <sprite name="x">.
struct SpriteSetRef {
  std::string name;
  std::vector<std::string> sprites;
  std::shared_ptr<const MaterialRef> material;
  // Index of a sprite by name, or -1.
  int IndexOf(std::string_view sprite) const {
    for (size_t i = 0; i < sprites.size(); ++i)
      if (sprites[i] == sprite) return static_cast<int>(i);
    return -1;
  }
};

struct TextMeshFont {
  std::string name;
  std::shared_ptr<Font> font;
  std::shared_ptr<const MaterialRef> material;  // the material texts use unless given another
};

}  // namespace engine
