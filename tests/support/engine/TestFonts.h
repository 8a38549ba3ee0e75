// The Latin text-mesh font view tests lay out with: Debian's DejaVu Sans (installed by make deps)
// under the asset name the content uses for it.
#pragma once

#include <memory>

#include "platform/engine/Font.h"
#include "platform/engine/TextAssets.h"

namespace gorse::test {

inline constexpr const char* kLatinFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Null when the font file cannot be loaded.
inline std::shared_ptr<engine::TextMeshFont> LatinMeshFont() {
  auto font = std::make_shared<engine::TextMeshFont>();
  font->name = "DejaVuSans SDF";
  font->font = engine::Font::Load(kLatinFontFile);
  return font->font ? font : nullptr;
}

}  // namespace gorse::test
