// The outline mesh effect: the grown quad's golden numbers and uv, triangles whose edges have no
// length, the material and canvas set-up at start with its error texts, and the border a screen
// shows around an outlined image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/engine/Blit.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Material.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/UIMesh.h"
#include "platform/engine/ui/Graphics.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/UIOutline.h"

namespace {

using namespace engine;
using view::UIOutline;

UIVertex V(float x, float y, float u, float v) {
  UIVertex out;
  out.position = {x, y, 0.5f};
  out.uv0 = {u, v};
  return out;
}

// A quad of size w x h centred on the origin with the uv rectangle uv.
void Quad(VertexHelper& vh, float w, float h, Rect uv) {
  UIVertex q[4] = {V(-w / 2, -h / 2, uv.x, uv.y), V(-w / 2, h / 2, uv.x, uv.y + uv.height),
                   V(w / 2, h / 2, uv.x + uv.width, uv.y + uv.height), V(w / 2, -h / 2, uv.x + uv.width, uv.y)};
  vh.AddUIVertexQuad(q);
}

struct OutlineTest : testing::Test {
  gorse::test::EngineHarness h;
  UIOutline* outline = nullptr;
  // An effect without a graphic, for the mesh alone (its start would log that it has none).
  void SetUp() override {
    SceneObject* o = h.engine().CreateUIObject("effect");
    o->SetActive(false);
    outline = o->AddComponent<UIOutline>();
  }
  void TearDown() override {
    // Tests that take the shader away put the engine's own back.
    for (auto& s : BuiltinShaders())
      if (s->name() == "UI/Outline") Shader::Register(s);
  }
};

TEST_F(OutlineTest, AHundredUnitQuadWithWidthFourBecomesOneHundredAndEight) {
  struct Case {
    Rect uv;
  } cases[] = {{{0, 0, 1, 1}}, {{0.25f, 0.5f, 0.5f, 0.25f}}};  // the whole texture; a sprite in an atlas
  for (const Case& c : cases) {
    VertexHelper vh;
    Quad(vh, 100, 100, c.uv);
    outline->OutlineWidth = 4;
    outline->ModifyMesh(vh);
    ASSERT_EQ(vh.currentVertCount(), 6);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const UIVertex& v : vh.vertices()) {
      minX = std::min(minX, v.position.x), maxX = std::max(maxX, v.position.x);
      minY = std::min(minY, v.position.y), maxY = std::max(maxY, v.position.y);
      EXPECT_FLOAT_EQ(v.position.z, 0.5f) << "z unchanged";
      // Each corner's uv0 moves outward by 4 / 100 of the rectangle's size.
      float left = v.position.x < 0 ? 1.f : 0.f, bottom = v.position.y < 0 ? 1.f : 0.f;
      float wantU = left ? c.uv.x - 0.04f * c.uv.width : c.uv.x + c.uv.width + 0.04f * c.uv.width;
      float wantV = bottom ? c.uv.y - 0.04f * c.uv.height : c.uv.y + c.uv.height + 0.04f * c.uv.height;
      EXPECT_NEAR(v.uv0.x, wantU, 1e-6f);
      EXPECT_NEAR(v.uv0.y, wantV, 1e-6f);
      // uv1 and uv2 keep the ungrown rectangle for the shader to clip against.
      EXPECT_NEAR(v.uv1.x, c.uv.x, 1e-6f);
      EXPECT_NEAR(v.uv1.y, c.uv.y, 1e-6f);
      EXPECT_NEAR(v.uv2.x, c.uv.x + c.uv.width, 1e-6f);
      EXPECT_NEAR(v.uv2.y, c.uv.y + c.uv.height, 1e-6f);
    }
    EXPECT_FLOAT_EQ(maxX - minX, 108);
    EXPECT_FLOAT_EQ(maxY - minY, 108);
    EXPECT_FLOAT_EQ(minX, -54);
    EXPECT_FLOAT_EQ(maxY, 54);
    EXPECT_EQ(UIOutline::m_VetexList.size(), 6u);
  }
}

TEST_F(OutlineTest, WidthZeroKeepsPositionsAndUv) {
  VertexHelper vh;
  Quad(vh, 30, 20, {0, 0, 1, 1});
  std::vector<UIVertex> before;
  vh.GetUIVertexStream(before);
  outline->ModifyMesh(vh);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(vh.vertices()[i].position, before[i].position);
    EXPECT_EQ(vh.vertices()[i].uv0, before[i].uv0);
  }
}

TEST_F(OutlineTest, DegenerateTrianglesGetNoNaN) {
  struct Case {
    const char* what;
    UIVertex a, b, c;
  } cases[] = {
      {"two corners on one spot", V(0, 0, 0, 0), V(0, 0, 0, 1), V(10, 10, 1, 1)},
      {"all three on one spot", V(5, 5, 0, 0), V(5, 5, 1, 0), V(5, 5, 1, 1)},
      {"a line", V(0, 0, 0, 0), V(5, 0, 0.5f, 0), V(10, 0, 1, 0)},
  };
  for (const Case& c : cases) {
    VertexHelper vh;
    vh.AddUIVertexTriangleStream({c.a, c.b, c.c});
    outline->OutlineWidth = 3;
    outline->ModifyMesh(vh);
    ASSERT_EQ(vh.currentVertCount(), 3) << c.what;
    for (const UIVertex& v : vh.vertices()) {
      EXPECT_TRUE(std::isfinite(v.uv0.x) && std::isfinite(v.uv0.y)) << c.what;
      EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y)) << c.what;
    }
  }
  // Fewer than three vertices: nothing to grow; a trailing partial triangle is dropped.
  VertexHelper few;
  few.AddUIVertexTriangleStream({V(0, 0, 0, 0), V(1, 1, 1, 1)});
  outline->ModifyMesh(few);
  EXPECT_EQ(few.currentVertCount(), 0);
}

TEST_F(OutlineTest, StartGivesTheGraphicAnOutlineMaterialAndTheCanvasItsChannels) {
  SceneObject* canvas = h.engine().CreateUIObject("canvas");
  auto* c = canvas->AddComponent<Canvas>();
  SceneObject* o = h.engine().CreateUIObject("framed", canvas);
  auto* image = o->AddComponent<Image>();
  image->material = std::make_shared<Material>(Shader::Find("UI/Default"));
  auto* fx = o->AddComponent<UIOutline>();
  fx->OutlineColor = {1, 0, 0, 1};
  fx->OutlineWidth = 2;
  uint64_t rebuilds = image->vertexRebuildRequests();
  h.Frames(1);
  ASSERT_NE(image->material, nullptr);
  EXPECT_EQ(image->material->shader()->name(), "UI/Outline") << "a material of the outline shader replaces the other";
  EXPECT_EQ(image->material->GetColor("_OutlineColor"), (Color{1, 0, 0, 1}));
  EXPECT_EQ(image->material->GetFloat("_OutlineWidth"), 2);
  EXPECT_TRUE(c->HasShaderChannel(AdditionalCanvasShaderChannels::TexCoord1));
  EXPECT_TRUE(c->HasShaderChannel(AdditionalCanvasShaderChannels::TexCoord2));
  EXPECT_EQ(image->vertexRebuildRequests(), rebuilds + 1);
  EXPECT_TRUE(h.errors().empty());
  // Channels already there are kept, and not added twice.
  c->additionalShaderChannels = uint32_t(AdditionalCanvasShaderChannels::TexCoord1) | uint32_t(AdditionalCanvasShaderChannels::Normal);
  fx->SetShaderChannels();
  EXPECT_EQ(c->additionalShaderChannels, 1u | 2u | 8u);
}

TEST_F(OutlineTest, CheckShaderSaysWhatIsMissing) {
  // The fixture's effect has no graphic; started, it says so.
  outline->sceneObject()->SetActive(true);
  h.Frames(1);
  EXPECT_TRUE(h.Logged("No Graphic Component !"));
  h.ClearLog();
  EXPECT_FALSE(outline->CheckShader());
  EXPECT_TRUE(h.Logged("No Graphic Component !"));
  outline->SetParams();  // harmless without a graphic
  outline->SetShaderChannels();

  SceneObject* o = h.engine().CreateUIObject("plain");
  auto* image = o->AddComponent<Image>();
  auto* fx = o->AddComponent<UIOutline>();
  EXPECT_TRUE(fx->CheckShader()) << "given a material of the outline shader";
  ASSERT_NE(image->material, nullptr);

  ASSERT_TRUE(Shader::Unregister("UI/Outline"));
  h.ClearLog();
  image->material = nullptr;
  EXPECT_FALSE(fx->CheckShader());
  EXPECT_TRUE(h.Logged("No Material !"));
  image->material = std::make_shared<Material>(Shader::Find("UI/Default"));
  EXPECT_FALSE(fx->CheckShader());
  EXPECT_TRUE(h.Logged("Shader is Not UI/Outline"));
  image->material = std::make_shared<Material>(nullptr);
  EXPECT_FALSE(fx->CheckShader());
}

TEST_F(OutlineTest, TheScreenShowsTheBorderAroundAnOutlinedImage) {
  h.engine().SetScreenSize({100, 80});
  SceneObject* canvas = h.engine().CreateUIObject("canvas");
  canvas->AddComponent<Canvas>();
  SceneObject* o = h.engine().CreateUIObject("framed", canvas);
  o->rectTransform()->SetSizeDelta({40, 40});  // x 30..70, y 20..60
  auto* image = o->AddComponent<Image>();
  image->color = {1, 0, 0, 1};
  // The shader looks for ink within the width in texels of the sprite's texture.
  auto tex = Texture2D::Create(40, 40);
  tex->Fill({255, 255, 255, 255});
  tex->Apply();
  image->sprite = Sprite::Create(tex, {0, 0, 40, 40});
  auto* fx = o->AddComponent<UIOutline>();
  fx->OutlineColor = {0, 1, 0, 1};
  fx->OutlineWidth = 4;
  h.Frames(1);
  ScreenRenderer renderer;
  renderer.clearColor = {0, 0, 0, 255};
  auto shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  auto at = [&](int x, int y) { return shot->pixels()[size_t(y) * shot->width() + x]; };
  EXPECT_EQ(at(50, 40), (Color32{255, 0, 0, 255})) << "the image itself";
  for (auto [x, y] : {std::pair{28, 40}, {72, 40}, {50, 18}, {50, 62}, {27, 17}})
    EXPECT_EQ(at(x, y), (Color32{0, 255, 0, 255})) << "the border at " << x << "," << y;
  for (auto [x, y] : {std::pair{25, 40}, {75, 40}, {50, 15}, {50, 65}})
    EXPECT_EQ(at(x, y), (Color32{0, 0, 0, 255})) << "past the border at " << x << "," << y;
  // Disabled, the image has no border.
  fx->SetEnabled(false);
  shot = renderer.Render(h.engine());
  EXPECT_EQ(at(28, 40), (Color32{0, 0, 0, 255}));
}

}  // namespace
