// Draws the frame's UI on the CPU, for screenshots a person can look at: every active root
// canvas by sorting order, its graphics in hierarchy order (later siblings and children on top):
// images with their sprites' pixels, legacy and text-mesh texts with glyphs rasterised from
// their fonts (a text without a font uses the default font). Each mesh goes through the mesh
// modifiers on its object and is drawn with the graphic's material. Main thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/Font.h"
#include "platform/engine/TextLayout.h"
#include "platform/engine/Texture.h"
#include "platform/engine/UIMesh.h"

namespace engine {

class Engine;
class Graphic;
class RenderPipeline;
class Image;
class Text;
class TextMeshText;
struct TextMeshCharacter;
class SpriteAsset;

class ScreenRenderer {
 public:
  ScreenRenderer();
  ~ScreenRenderer();

  // What shows where nothing is drawn.
  Color32 clearColor{49, 77, 121, 255};
  // Used by texts that have no font of their own; DejaVu Sans when found, else none (such
  // texts are then left out, logged once).
  std::shared_ptr<Font> defaultFont;
  // The camera's post-processing (renderer features such as a blur), run over what the camera
  // canvases (screen-space camera, world space) drew and before the overlay canvases, which
  // always draw on top, as a frame is composed. Null: the main camera's `renderPipeline`.
  std::shared_ptr<RenderPipeline> pipeline;

  // The screen as it stands now, screen-sized (null above the texture caps, logged).
  std::shared_ptr<RenderTexture> Render(Engine& engine);
  void RenderInto(Engine& engine, RenderTexture& target);
  // Render, then the PNG written atomically to path. False with the reason.
  bool SaveScreenshot(Engine& engine, const std::filesystem::path& path, std::string* error);

  // Glyph textures kept between frames; the cache starts over past this many.
  static constexpr size_t kMaxCachedGlyphs = 4096;

 private:
  void DrawGraphic(Graphic& g, RenderTexture& target);
  void RunPipeline(RenderTexture& target);
  void MeshImage(Image& image, VertexHelper& vh, const Texture*& texture);
  void DrawLegacyText(Text& text, RenderTexture& target);
  void DrawTextMesh(TextMeshText& text, RenderTexture& target);
  void DrawGlyphQuad(const Font& font, char32_t c, int size, FontStyle style, Color color, Vector3 bl, Vector3 tr,
                     bool fromBitmapBox, Graphic& owner, RenderTexture& target);
  // One text-mesh character through its four corners (a bent text's letters are turned).
  void DrawTextMeshGlyph(const Font& font, int size, const TextMeshCharacter& ch, TextMeshText& text, RenderTexture& target);
  // An inline sprite of a text-mesh text, from its sprite set's atlas.
  void DrawTextMeshSprite(const SpriteAsset& atlas, const TextMeshCharacter& ch, TextMeshText& text, RenderTexture& target);
  void Finish(Graphic& g, VertexHelper& vh, const Texture* texture, RenderTexture& target);
  const Texture2D* Glyph(const Font& font, char32_t c, int size, FontStyle style, GlyphBitmap*& bitmap);

  struct CachedGlyph {
    std::shared_ptr<Texture2D> texture;  // null: no ink
    GlyphBitmap box;                     // placement only (coverage dropped)
  };
  std::map<std::tuple<const Font*, char32_t, int, int>, CachedGlyph> m_glyphs;
  std::shared_ptr<Texture2D> m_white;
  VertexHelper m_vh;
  std::vector<UIVertex> m_stream;
  // The viewport the graphic being drawn is masked to (scroll views clip their content).
  bool m_clipped = false;
  Rect m_clip;
  TextLayoutResult m_layout;
  bool m_warnedNoFont = false;
};

}  // namespace engine
