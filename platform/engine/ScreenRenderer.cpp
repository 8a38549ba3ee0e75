// Walking the canvases and turning images and texts into triangles for the rasteriser.
#include "platform/engine/ScreenRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/Png.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/ScrollRect.h"

namespace engine {
namespace {

// When this file does not exist, defaultFont stays null and texts without a font are left out.
constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

UIVertex Vert(Vector3 p, Vector2 uv, Color32 c) {
  UIVertex v;
  v.position = p;
  v.uv0 = uv;
  v.color = c;
  return v;
}

// Takes the corners in the order the callers read them from GetWorldCorners: bottom left, top
// left, top right, bottom right. uv.y belongs to the bottom edge, which fits textures whose rows
// are stored bottom first.
void Quad(VertexHelper& vh, Vector3 bl, Vector3 tl, Vector3 tr, Vector3 br, Rect uv, Color32 c) {
  UIVertex q[4] = {Vert(bl, {uv.x, uv.y}, c), Vert(tl, {uv.x, uv.y + uv.height}, c),
                   Vert(tr, {uv.x + uv.width, uv.y + uv.height}, c), Vert(br, {uv.x + uv.width, uv.y}, c)};
  vh.AddUIVertexQuad(q);
}

// The share of a line's spare width that goes to its left: a 60 wide line in a 100 wide box starts
// at 0, 20 or 40.
float AlignFactorX(TextAnchor a) {
  switch (a) {
    case TextAnchor::UpperCenter: case TextAnchor::MiddleCenter: case TextAnchor::LowerCenter: return 0.5f;
    case TextAnchor::UpperRight: case TextAnchor::MiddleRight: case TextAnchor::LowerRight: return 1;
    default: return 0;
  }
}
// The share of the spare height that goes above the text, so upper anchors give 0 and lower ones
// 1.
float AlignFactorY(TextAnchor a) {
  switch (a) {
    case TextAnchor::MiddleLeft: case TextAnchor::MiddleCenter: case TextAnchor::MiddleRight: return 0.5f;
    case TextAnchor::LowerLeft: case TextAnchor::LowerCenter: case TextAnchor::LowerRight: return 1;
    default: return 0;
  }
}

// Canvases first by sorting order, then in scene order (stable).
void RootCanvases(Engine& engine, std::vector<Canvas*>& out) {
  out.clear();
  // Nested canvases are left out because the walk from their root canvas reaches them as children;
  // listing them too would draw them twice.
  for (Canvas* c : engine.FindObjectsOfType<Canvas>())
    if (c->IsActiveAndEnabled() && c->isRootCanvas()) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  // The camera's canvases make the camera image; overlays come after it whatever their order.
  std::stable_partition(out.begin(), out.end(), [](Canvas* c) { return c->renderMode != RenderMode::ScreenSpaceOverlay; });
}

}  // namespace

// The one-pixel white texture lets images without a sprite, and graphics of no known kind, take
// the same textured path as the rest. The error_code form of exists reports a file system error as
// false instead of throwing.
ScreenRenderer::ScreenRenderer() {
  m_white = Texture2D::Create(1, 1, "white");
  m_white->Fill({255, 255, 255, 255});
  m_white->Apply();
  std::error_code ec;
  if (std::filesystem::exists(kDefaultFontPath, ec)) defaultFont = Font::Load(kDefaultFontPath);
}

ScreenRenderer::~ScreenRenderer() = default;

std::shared_ptr<RenderTexture> ScreenRenderer::Render(Engine& engine) {
  Vector2 size = engine.screenSize();
  auto target = RenderTexture::Create(int(std::lround(size.x)), int(std::lround(size.y)), 0, "screen");
  if (target) RenderInto(engine, *target);
  return target;
}

// Walks each root canvas with an explicit stack and draws objects as they are popped, so what
// comes later covers what came before. The clip rectangle travels with each stack item, which
// confines a scroll view's mask to its own descendants.
void ScreenRenderer::RenderInto(Engine& engine, RenderTexture& target) {
  target.Clear(clearColor);
  std::vector<Canvas*> canvases;
  RootCanvases(engine, canvases);
  struct Item {
    SceneObject* object;
    bool clipped;
    Rect clip;
  };
  std::vector<Item> stack;
  bool postProcessed = false;
  for (Canvas* canvas : canvases) {
    // RootCanvases puts the overlays last, so the first one met marks the end of the camera's
    // image. The flag makes the pipeline run once however many overlays follow.
    if (!postProcessed && canvas->renderMode == RenderMode::ScreenSpaceOverlay) RunPipeline(target), postProcessed = true;
    canvas->Refresh();
    stack.assign(1, Item{canvas->sceneObject(), false, {}});
    while (!stack.empty()) {  // pre-order: parents under children, earlier siblings under later
      Item item = stack.back();
      stack.pop_back();
      SceneObject* o = item.object;
      // Skipping here drops the whole subtree, since the children have not been pushed yet.
      if (!o->activeInHierarchy() || o->IsPendingDestroy()) continue;
      // Finish reads these two members, so they must be set before DrawGraphic. They hold the clip
      // inherited from above: a scroll view's own graphic is not cut by its own rectangle, which
      // is added only below.
      m_clipped = item.clipped;
      m_clip = item.clip;
      if (Graphic* g = o->GetComponent<Graphic>(); g && g->IsActiveAndEnabled()) DrawGraphic(*g, target);
      // A scroll view shows its content only inside its own rectangle.
      if (auto* rt = o->rectTransform(); rt && o->GetComponent<ScrollRect>()) {
        // The mask is the upright box around the four corners, so a rotated scroll view clips to
        // its bounding box rather than to its exact outline.
        auto c = rt->GetWorldCorners();
        float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
        float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
        Rect r{x0, y0, x1 - x0, y1 - y0};
        // A scroll view inside another shows only the overlap: spans 0 to 100 and 50 to 150 leave
        // 50 to 100. Spans that do not meet would give a negative width, which the max turns into
        // 0.
        if (item.clipped) {
          float ix0 = std::max(r.x, item.clip.x), iy0 = std::max(r.y, item.clip.y);
          float ix1 = std::min(r.x + r.width, item.clip.x + item.clip.width);
          float iy1 = std::min(r.y + r.height, item.clip.y + item.clip.height);
          r = {ix0, iy0, std::max(0.f, ix1 - ix0), std::max(0.f, iy1 - iy0)};
        }
        item.clipped = true;
        item.clip = r;
      }
      // Pushed in reverse so that the first child is popped, and so drawn, first.
      auto kids = o->children();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(Item{*it, item.clipped, item.clip});
    }
  }
  // With no overlay canvas, or no canvas at all, the pipeline has not run yet.
  if (!postProcessed) RunPipeline(target);
  m_clipped = false;
}

void ScreenRenderer::RunPipeline(RenderTexture& target) {
  // May be null. A pipeline set on this renderer still runs then and is handed the null camera.
  Camera* camera = Camera::main();
  // A pipeline given to this renderer wins over the one the content set up on its main camera.
  std::shared_ptr<RenderPipeline> p = pipeline ? pipeline : camera ? camera->renderPipeline : nullptr;
  if (!p) return;
  // The pipeline sees the target as the camera's; it does not own it, and forgets it after.
  p->Render(camera, std::shared_ptr<RenderTexture>(std::shared_ptr<RenderTexture>(), &target));
  // The pointer passed in does not keep the target alive, so a context that still held it could
  // dangle once the caller frees the target.
  p->context().SetCameraTarget(nullptr);
}

// Returns false at the first step that fails: no render texture, an empty PNG, or the file write,
// which fills in error itself.
bool ScreenRenderer::SaveScreenshot(Engine& engine, const std::filesystem::path& path, std::string* error) {
  auto screen = Render(engine);
  if (!screen) {
    if (error) *error = "the screen is larger than a texture may be";
    return false;
  }
  std::string png = EncodePng(screen->width(), screen->height(), screen->pixels(), /*bottomUp=*/true);
  if (png.empty()) {
    if (error) *error = "the screen could not be encoded as PNG";
    return false;
  }
  return WriteFileAtomic(path, std::string_view(png), error);
}

// Picks the drawing path by the graphic's dynamic type. An image or a plain rectangle makes one
// mesh, while the text paths go through Finish once per visible character. m_vh is scratch space
// shared by them all, so each path clears it before adding its quad.
void ScreenRenderer::DrawGraphic(Graphic& g, RenderTexture& target) {
  if (auto* image = dynamic_cast<Image*>(&g)) {
    const Texture* texture = nullptr;
    m_vh.Clear();
    MeshImage(*image, m_vh, texture);
    Finish(g, m_vh, texture, target);
  } else if (auto* text = dynamic_cast<Text*>(&g)) {
    DrawLegacyText(*text, target);
  } else if (auto* tm = dynamic_cast<TextMeshText*>(&g)) {
    DrawTextMesh(*tm, target);
  } else if (auto* rt = g.sceneObject()->rectTransform()) {
    // A graphic of no known kind shows as its rectangle in its colour.
    auto c = rt->GetWorldCorners();
    m_vh.Clear();
    Quad(m_vh, c[0], c[1], c[2], c[3], {0, 0, 1, 1}, ToColor32(g.color));
    Finish(g, m_vh, m_white.get(), target);
  }
}

// Adds one quad to vh and sets texture to the sprite's texture, or to the white pixel when there
// is none. Without a RectTransform both stay as the caller passed them.
void ScreenRenderer::MeshImage(Image& image, VertexHelper& vh, const Texture*& texture) {
  auto* rt = image.sceneObject()->rectTransform();
  if (!rt) return;
  auto c = rt->GetWorldCorners();
  Rect uv{0, 0, 1, 1};
  texture = m_white.get();
  if (image.sprite && image.sprite->texture) {
    const Texture2D& t = *image.sprite->texture;
    const Rect& r = image.sprite->rect;
    texture = &t;
    // Turns the sprite's pixel rectangle into fractions of its texture: x 32 and width 32 in a 128
    // wide texture become 0.25 and 0.25.
    uv = {r.x / float(t.width()), r.y / float(t.height()), r.width / float(t.width()), r.height / float(t.height())};
  }
  Vector3 bl = c[0], tl = c[1], tr = c[2], br = c[3];
  // Shortens the quad and its uv by the same factor, so the picture is cut off rather than
  // squeezed. At 0.25, a 200 wide image shows the left quarter of its sprite in 50.
  if (image.type == ImageType::Filled && image.fillAmount() < 1) {  // horizontal fill from the left
    float f = image.fillAmount();
    tr = tl + (tr - tl) * f;
    br = bl + (br - bl) * f;
    uv.width *= f;
  }
  Quad(vh, bl, tl, tr, br, uv, ToColor32(image.color));
}

// The last step for each mesh: modifiers, flattening into m_stream, then drawing under the current
// clip. Modifiers run in component order, each on the mesh the one before it left. Texts arrive
// one character at a time, so a modifier sees a single quad, not the whole text.
void ScreenRenderer::Finish(Graphic& g, VertexHelper& vh, const Texture* texture, RenderTexture& target) {
  // Effects on the object (outline, shadow) change the mesh before it is drawn.
  SceneObject* o = g.sceneObject();
  for (size_t i = 0; i < o->componentCount(); ++i) {
    Component* c = o->componentAt(i);
    if (auto* m = dynamic_cast<IMeshModifier*>(c); m && c->IsActiveAndEnabled()) m->ModifyMesh(vh);
  }
  vh.GetUIVertexStream(m_stream);
  const Material* material = g.material.get();
  DrawTriangles(target, m_stream, texture, material, 0, m_clipped ? &m_clip : nullptr);
}

// Returns the cached texture for a character, rasterising it on first use, and points box at its
// placement. Null means there is nothing to draw. The texture and box belong to the cache, so use
// them before the next Glyph call, which may clear it.
const Texture2D* ScreenRenderer::Glyph(const Font& font, char32_t c, int size, FontStyle style, GlyphBitmap*& box) {
  auto key = std::make_tuple(&font, c, size, int(style));
  auto it = m_glyphs.find(key);
  if (it == m_glyphs.end()) {
    // Emptied before the new entry goes in, so the box and texture returned below are not
    // affected.
    if (m_glyphs.size() >= kMaxCachedGlyphs) m_glyphs.clear();
    CachedGlyph g;
    GlyphBitmap bm;
    // A glyph without ink, such as a space, or one that fails to render is cached with a null
    // texture, so it is not rasterised again for each draw.
    if (font.RenderGlyph(c, size, style, bm) && bm.width > 0 && bm.height > 0) {
      g.texture = Texture2D::Create(bm.width, bm.height, "glyph");
      if (g.texture) {
        for (int y = 0; y < bm.height; ++y)  // bitmap rows top first, texture rows bottom first
          for (int x = 0; x < bm.width; ++x)
            g.texture->SetPixel32(x, bm.height - 1 - y, {255, 255, 255, bm.coverage[size_t(y) * bm.width + x]});
        g.texture->Apply();
      }
    }
    // The coverage now lives in the texture's alpha; drawing needs only the box's size and
    // offsets.
    bm.coverage.clear();
    g.box = std::move(bm);
    it = m_glyphs.emplace(key, std::move(g)).first;
  }
  box = &it->second.box;
  return it->second.texture.get();
}

// Has two modes: with fromBitmapBox false, bl and tr are the quad's corners; with it true, they
// carry the pen and the scale, and the corners are worked out from the glyph's box.
void ScreenRenderer::DrawGlyphQuad(const Font& font, char32_t c, int size, FontStyle style, Color color, Vector3 bl,
                                   Vector3 tr, bool fromBitmapBox, Graphic& owner, RenderTexture& target) {
  GlyphBitmap* box = nullptr;
  const Texture2D* tex = Glyph(font, c, size, style, box);
  if (!tex) return;
  if (fromBitmapBox) {
    // bl is the pen on the baseline, tr.x the scale from layout pixels to screen pixels.
    float s = tr.x;
    Vector3 pen = bl;
    // With the pen at (100, 50), scale 2, left 2, top 12, width 8 and height 15, bl becomes (104,
    // 44) and tr (120, 74), so the glyph reaches 6 below the baseline. tr builds on the new bl, so
    // the order matters.
    bl = {pen.x + float(box->left) * s, pen.y + float(box->top - box->height) * s, 0};
    tr = {bl.x + float(box->width) * s, bl.y + float(box->height) * s, 0};
  }
  m_vh.Clear();
  Quad(m_vh, bl, {bl.x, tr.y, 0}, tr, {tr.x, bl.y, 0}, {0, 0, 1, 1}, ToColor32(color));
  Finish(owner, m_vh, tex, target);
}

// Uses the text's own layout when it has a font; otherwise it lays the text out with the default
// font into m_layout, from the same settings. Either way the characters are then placed inside the
// rectangle by the text's alignment.
void ScreenRenderer::DrawLegacyText(Text& text, RenderTexture& target) {
  auto* rt = text.sceneObject()->rectTransform();
  if (!rt || text.text.empty()) return;
  const Font* font = text.font.get();
  int size = text.fontSizeUsedForBestFit();
  const TextLayoutResult* layout = nullptr;
  Rect r = rt->rect();
  if (font) {
    layout = &text.layout();
  } else if (defaultFont) {
    font = defaultFont.get();
    TextSettings s;
    s.font = font;
    s.fontSize = size;
    s.style = text.fontStyle;
    s.lineSpacing = text.lineSpacing;
    s.wrapWidth = text.horizontalOverflow == HorizontalWrapMode::Wrap ? r.width : 0;
    s.richText = text.richText;
    s.color = text.color;
    s.truncate = text.verticalOverflow == VerticalWrapMode::Truncate;
    s.maxHeight = r.height;
    LayoutText(text.text, s, m_layout);
    layout = &m_layout;
  } else {
    // The flag belongs to the renderer, so only the first text without a font is named in the log.
    if (!m_warnedNoFont) Log::Warningf("screenshot: no font for text \"{}\" (and no default font): left out", text.sceneObject()->name());
    m_warnedNoFont = true;
    return;
  }
  auto c = rt->GetWorldCorners();
  // Converts layout units to screen units: a rectangle 200 wide that spans 400 on screen gives 2.
  // A zero width falls back to 1 to avoid dividing by zero.
  float scale = r.width > 0 ? (c[3].x - c[0].x) / r.width : 1;
  float ax = AlignFactorX(text.alignment), ay = AlignFactorY(text.alignment);
  // For a rectangle 100 high, a layout 40 high and middle alignment, the text starts 30 layout
  // units below the upper edge.
  float top = c[1].y - (r.height - layout->height) * ay * scale;
  for (const LaidOutChar& ch : layout->chars) {
    if (!ch.visible || ch.sprite >= 0) continue;
    const LaidOutLine& line = layout->lines[ch.line];
    // Worked out from each line's own width, so lines of different length are centred or
    // right-aligned one by one.
    float left = c[0].x + (r.width - line.width) * ax * scale;
    Color col = ch.color;
    col.a *= text.color.a;
    DrawGlyphQuad(*font, ch.c, ch.size > 0 ? ch.size : size, ch.style, col, {left + ch.x * scale, top + ch.baseline * scale, 0}, {scale, 0, 0}, true,
                  text, target);
  }
}

void ScreenRenderer::DrawTextMesh(TextMeshText& text, RenderTexture& target) {
  // The text's own font asset wins; the default font steps in when the asset, or the font inside
  // it, is missing.
  const Font* font = text.font() && text.font()->font ? text.font()->font.get() : defaultFont.get();
  if (!font) return;
  int size = int(std::lround(text.fontSize()));
  const SpriteAsset* atlas = text.spriteAtlas().get();
  for (const TextMeshCharacter& ch : text.characters()) {
    if (!ch.isVisible) continue;
    // An entry with a sprite index never falls through to the glyph path, so without an atlas it
    // is skipped instead of being drawn as a letter.
    if (ch.spriteIndex >= 0) {
      if (atlas) DrawTextMeshSprite(*atlas, ch, text, target);
      continue;
    }
    DrawTextMeshGlyph(*font, ch.pointSize > 0 ? int(std::lround(ch.pointSize)) : size, ch, text, target);
  }
}

// The quad comes from the character's own corners, and the whole glyph texture is stretched over
// it; the placement in box is not used. Each corner is transformed separately, so the letter
// follows the object's rotation and scale.
void ScreenRenderer::DrawTextMeshGlyph(const Font& font, int size, const TextMeshCharacter& ch, TextMeshText& text,
                                       RenderTexture& target) {
  GlyphBitmap* box = nullptr;
  const Texture2D* tex = Glyph(font, ch.character, size, FontStyle::Normal, box);
  if (!tex) return;
  Transform* t = text.transform();
  m_vh.Clear();
  Quad(m_vh, t->TransformPoint(ch.bottomLeft), t->TransformPoint(ch.topLeft), t->TransformPoint(ch.topRight),
       t->TransformPoint(ch.bottomRight), {0, 0, 1, 1}, ToColor32(ch.color));
  Finish(text, m_vh, tex, target);
}

// Goes from the character's sprite index to the table entry, from there to the glyph and its
// rectangle on the sheet. If a link is missing, the sprite is left out.
void ScreenRenderer::DrawTextMeshSprite(const SpriteAsset& atlas, const TextMeshCharacter& ch, TextMeshText& text,
                                        RenderTexture& target) {
  const Texture2D* sheet = atlas.spriteSheet.get();
  if (!sheet || sheet->width() <= 0 || sheet->height() <= 0 || size_t(ch.spriteIndex) >= atlas.characterTable.size()) return;
  const SpriteGlyph* glyph = atlas.GlyphByIndex(atlas.characterTable[size_t(ch.spriteIndex)].glyphIndex);
  if (!glyph) return;
  const float w = float(sheet->width()), h = float(sheet->height());
  const Rect& r = glyph->glyphRect;
  Rect uv{r.x / w, r.y / h, r.width / w, r.height / h};
  // Icons keep their own colours; only the text's fade reaches them.
  Color tint{1, 1, 1, ch.color.a};
  Transform* t = text.transform();
  m_vh.Clear();
  Quad(m_vh, t->TransformPoint(ch.bottomLeft), t->TransformPoint(ch.topLeft), t->TransformPoint(ch.topRight),
       t->TransformPoint(ch.bottomRight), uv, ToColor32(tint));
  Finish(text, m_vh, sheet, target);
}

}  // namespace engine
