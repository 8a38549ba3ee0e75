// Lays out arbitrary bytes as the rich text a script hands a label: markup, sizes, colours and
// sprites, wrapped and cut to a height taken from the first bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/engine/Font.h"
#include "platform/engine/TextLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<engine::Font> font = engine::Font::Load(GORSE_FUZZ_FONT);
  static const engine::SpriteSetRef sprites{"icons", {"coin", "gem"}, nullptr};
  if (!font) return 0;  // no system font here: nothing to measure against
  if (size < 4) return 0;
  engine::TextSettings s;
  s.font = font.get();
  s.fontSize = 1 + data[0] % 64;
  s.wrapWidth = static_cast<float>(data[1]) * 4;
  s.truncate = data[2] & 1;
  s.maxHeight = static_cast<float>(static_cast<int8_t>(data[3])) * 4;
  s.lineSpacing = (data[2] & 2) ? 1.5f : 1;
  s.sizeTagScale = (data[2] & 4) ? 0.75f : 1;
  s.sprites = (data[2] & 8) ? &sprites : nullptr;
  s.richText = true;
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  static engine::TextLayoutResult r;
  engine::LayoutText(text, s, r);
  // At most one character per byte, every one at a size a font has, on a line that exists.
  if (r.chars.size() > text.size()) std::abort();
  for (const engine::LaidOutChar& c : r.chars) {
    if (c.size < 1 || c.size > engine::Font::kMaxPixelSize) std::abort();
    if (c.line >= r.lines.size()) std::abort();
    if (!std::isfinite(c.x) || !std::isfinite(c.baseline)) std::abort();
  }
  if (!std::isfinite(r.width) || !std::isfinite(r.height)) std::abort();
  if (s.truncate && r.height > s.maxHeight + 1e-2f && !r.lines.empty()) std::abort();
  return 0;
}
