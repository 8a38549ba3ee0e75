// The UI drawn on the CPU: images show their sprites' pixels where their rectangles are, in
// hierarchy order; texts show real glyphs inside their boxes; scroll views clip their content;
// mesh modifiers and materials take part; the trace records nested spans as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "platform/engine/Canvas.h"
#include "platform/engine/Files.h"
#include "platform/engine/Material.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/Trace.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/ScrollRect.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

struct ScreenRendererTest : testing::Test {
  gorse::test::EngineHarness h;
  SceneObject* canvas = nullptr;
  ScreenRenderer renderer;
  void SetUp() override {
    h.engine().SetScreenSize({100, 80});
    canvas = h.engine().CreateUIObject("canvas");
    canvas->AddComponent<Canvas>();
    renderer.clearColor = {0, 0, 0, 255};
  }
  // A box centred at pos (from the canvas centre) of size.
  SceneObject* Box(const char* name, SceneObject* parent, Vector2 pos, Vector2 size) {
    SceneObject* o = h.engine().CreateUIObject(name, parent);
    o->rectTransform()->SetAnchoredPosition(pos);
    o->rectTransform()->SetSizeDelta(size);
    return o;
  }
  Color32 At(const RenderTexture& t, int x, int y) { return t.pixels()[size_t(y) * t.width() + x]; }
};

TEST_F(ScreenRendererTest, ImagesShowTheirSpritesInHierarchyOrder) {
  auto tex = Texture2D::Create(2, 2);
  tex->SetPixel32(0, 0, {255, 0, 0, 255});    // bottom-left red
  tex->SetPixel32(1, 0, {0, 255, 0, 255});    // bottom-right green
  tex->SetPixel32(0, 1, {0, 0, 255, 255});    // top-left blue
  tex->SetPixel32(1, 1, {255, 255, 255, 0});  // top-right transparent
  tex->Apply();
  tex->filterMode = FilterMode::Point;
  auto* img = Box("img", canvas, {0, 0}, {40, 40})->AddComponent<Image>();
  img->sprite = Sprite::Create(tex, {0, 0, 2, 2});
  auto* cover = Box("cover", canvas, {-20, 20}, {10, 10})->AddComponent<Image>();  // later sibling: on top
  cover->color = {1, 1, 0, 1};
  auto shot = renderer.Render(h.engine());
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width(), 100);
  // The image covers x 30..70, y 20..60 (bottom-left origin).
  EXPECT_EQ(At(*shot, 35, 25), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(At(*shot, 65, 25), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(At(*shot, 45, 55), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(At(*shot, 65, 55), (Color32{0, 0, 0, 255}));     // transparent: the clear colour shows
  EXPECT_EQ(At(*shot, 10, 10), (Color32{0, 0, 0, 255}));     // outside
  EXPECT_EQ(At(*shot, 30, 60), (Color32{255, 255, 0, 255}));  // the cover at (-20, 20): 25..35, 55..65
  img->sceneObject()->SetActive(false);
  shot = renderer.Render(h.engine());
  EXPECT_EQ(At(*shot, 35, 25), (Color32{0, 0, 0, 255}));
}

TEST_F(ScreenRendererTest, TextsShowGlyphsInsideTheirBoxes) {
  if (!renderer.defaultFont) GTEST_SKIP() << "no DejaVu Sans on this machine";
  auto* t = Box("label", canvas, {0, 0}, {90, 40})->AddComponent<Text>();
  t->text = "Hi";
  t->fontSize = 30;
  t->color = {1, 1, 1, 1};
  t->alignment = TextAnchor::MiddleCenter;
  auto shot = renderer.Render(h.engine());
  int lit = 0, litOutside = 0, minX = 100, maxX = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      if (At(*shot, x, y).r < 128) continue;
      bool inside = x >= 5 && x < 95 && y >= 20 && y < 60;
      (inside ? lit : litOutside)++;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
  EXPECT_GT(lit, 60);  // two glyphs of 30 px have ink
  EXPECT_EQ(litOutside, 0);
  EXPECT_NEAR((minX + maxX) / 2.0, 50, 4);  // centred
  t->text = "";
  shot = renderer.Render(h.engine());
  for (auto p : shot->pixels()) ASSERT_EQ(p.r, 0);
}

TEST_F(ScreenRendererTest, ScrollViewsClipTheirContent) {
  SceneObject* view = Box("view", canvas, {0, 0}, {20, 20});
  view->AddComponent<ScrollRect>();
  auto* content = Box("content", view, {0, 0}, {80, 80})->AddComponent<Image>();
  content->color = {0, 1, 0, 1};
  auto shot = renderer.Render(h.engine());
  EXPECT_EQ(At(*shot, 50, 40).g, 255);
  EXPECT_EQ(At(*shot, 35, 40).g, 0);  // content, but outside the view's 40..60
}

// Grows every vertex away from the centre, as an outline effect does.
struct Grow : Component, IMeshModifier {
  void ModifyMesh(VertexHelper& vh) override {
    std::vector<UIVertex> s;
    vh.GetUIVertexStream(s);
    for (auto& v : s) v.position = {v.position.x < 50 ? v.position.x - 5 : v.position.x + 5, v.position.y, 0};
    vh.AddUIVertexTriangleStream(s);
  }
};

TEST_F(ScreenRendererTest, MeshModifiersAndMaterialsTakePart) {
  SceneObject* o = Box("box", canvas, {0, 0}, {20, 20});
  auto* img = o->AddComponent<Image>();
  o->AddComponent<Grow>();
  auto shot = renderer.Render(h.engine());
  EXPECT_EQ(At(*shot, 37, 40).r, 255);  // grown from 40..60 to 35..65
  // A material whose pass colours every fragment.
  Shader::Register(std::make_shared<Shader>(
      "Test/Magenta", std::vector<ShaderPass>{{"P", nullptr, [](const Fragment&, const Material*) { return Color{1, 0, 1, 1}; }}}));
  img->material = std::make_shared<Material>(Shader::Find("Test/Magenta"));
  shot = renderer.Render(h.engine());
  EXPECT_EQ(At(*shot, 50, 40), (Color32{255, 0, 255, 255}));
  Shader::Unregister("Test/Magenta");
}

TEST_F(ScreenRendererTest, ACanvasUnderAPlainTransformStillCoversTheScreen) {
  // A prefab's root is a plain object at the origin, its canvas a child: the canvas is still the
  // screen, so a widget at its centre lands at the screen's centre.
  SceneObject* root = h.engine().CreateObject("prefab");
  SceneObject* ui = h.engine().CreateUIObject("ui", root);
  ui->AddComponent<Canvas>();
  Box("centre", ui, {0, 0}, {10, 10})->AddComponent<Image>()->color = {0, 1, 0, 1};
  auto shot = renderer.Render(h.engine());
  ASSERT_TRUE(shot);
  EXPECT_EQ(At(*shot, 50, 40), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(At(*shot, 2, 2), (Color32{0, 0, 0, 255})) << "not at the screen's corner";
  // Moving the root leaves the canvas on the screen.
  root->transform()->SetLocalPosition({300, -200, 0});
  shot = renderer.Render(h.engine());
  ASSERT_TRUE(shot);
  EXPECT_EQ(At(*shot, 50, 40), (Color32{0, 255, 0, 255}));
}

TEST_F(ScreenRendererTest, ScreenshotsAreWrittenAsPng) {
  gorse::test::TempDir dir;
  Box("box", canvas, {0, 0}, {20, 20})->AddComponent<Image>();
  std::string error;
  ASSERT_TRUE(renderer.SaveScreenshot(h.engine(), dir / "s.png", &error)) << error;
  auto bytes = ReadFileText(dir / "s.png");
  ASSERT_TRUE(bytes);
  auto back = Texture2D::FromPng(std::as_bytes(std::span(*bytes)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPixel32(50, 40), (Color32{255, 255, 255, 255}));
  EXPECT_FALSE(renderer.SaveScreenshot(h.engine(), dir / "missing" / "s.png", &error));
  h.engine().SetScreenSize({100000, 100000});
  EXPECT_FALSE(renderer.SaveScreenshot(h.engine(), dir / "huge.png", &error));
  EXPECT_THAT(error, testing::HasSubstr("larger than a texture may be"));
}

TEST(Trace, SpansNestAsJsonAndTheBufferIsCapped) {
  gorse::test::EngineHarness h;
  gorse::test::TempDir dir;
  Trace::Start();
  h.Frames(3);
  Trace::AsyncBegin("HTTP request", "network", 7, "http://127.0.0.1/\xff\xfe");  // invalid UTF-8 stays JSON
  Trace::AsyncEnd("HTTP request", "network", 7);
  std::string error;
  ASSERT_TRUE(Trace::StopAndWrite(dir / "t.json", &error)) << error;
  EXPECT_FALSE(Trace::enabled());
  auto text = ReadFileText(dir / "t.json");
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  ASSERT_FALSE(doc.HasParseError());
  int frames = 0, physicsInside = 0, async = 0;
  const auto& ev = doc["traceEvents"];
  for (const auto& e : ev.GetArray()) {
    std::string name = e["name"].GetString(), ph = e["ph"].GetString();
    if (ph == "b" || ph == "e") {
      ++async;
      EXPECT_EQ(std::string(e["id"].GetString()), "7");
      continue;
    }
    if (name == "Frame") ++frames;
    if (name != "FixedUpdate") continue;
    bool inside = false;
    for (const auto& f : ev.GetArray())
      inside = inside || (std::string(f["name"].GetString()) == "Frame" && f["ts"].GetInt64() <= e["ts"].GetInt64() &&
                          e["ts"].GetInt64() + e["dur"].GetInt64() <= f["ts"].GetInt64() + f["dur"].GetInt64());
    physicsInside += inside;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(physicsInside, 3);
  EXPECT_EQ(async, 2);

  Trace::Start(5);
  h.Frames(10);
  EXPECT_EQ(Trace::eventCount(), 5u);
  EXPECT_GT(Trace::droppedCount(), 0u);
  Trace::Stop();
  h.Frames(1);
  EXPECT_EQ(Trace::eventCount(), 0u);
}

}  // namespace
