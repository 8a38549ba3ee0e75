// Effects in a screenshot: the screen goes through the render pipeline after the camera's
// canvases, so the post-process blur softens the camera image while overlay canvases stay sharp
// and on top; outlined widgets, plain-colour ones too, show their border.
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Material.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/ui/Graphics.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/GaussianBlur.h"
#include "view/UIOutline.h"

namespace {

using namespace engine;

struct EffectScreenTest : testing::Test {
  gorse::test::EngineHarness h;
  ScreenRenderer renderer;
  std::shared_ptr<view::GaussianBlur> blur = std::make_shared<view::GaussianBlur>();
  SceneObject* overlay = nullptr;

  void SetUp() override {
    Shader::ClearGlobals();
    h.engine().SetScreenSize({100, 80});
    renderer.clearColor = {0, 0, 0, 255};
    // The camera's canvas: white on the left half, the clear black on the right. It sorts above
    // the overlay canvas, which must still draw on top.
    SceneObject* world = h.engine().CreateUIObject("world");
    auto* wc = world->AddComponent<Canvas>();
    wc->renderMode = RenderMode::ScreenSpaceCamera;
    wc->sortingOrder = 5;
    SceneObject* left = Box("left", world, {-25, 0}, {50, 80});
    left->AddComponent<Image>()->color = {1, 1, 1, 1};
    overlay = h.engine().CreateUIObject("overlay");
    overlay->AddComponent<Canvas>();
    blur->settings.blurMaterial = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
  }
  void TearDown() override { Shader::ClearGlobals(); }
  SceneObject* Box(const char* name, SceneObject* parent, Vector2 pos, Vector2 size) {
    SceneObject* o = h.engine().CreateUIObject(name, parent);
    o->rectTransform()->SetAnchoredPosition(pos);
    o->rectTransform()->SetSizeDelta(size);
    return o;
  }
  void UsePipeline() {
    renderer.pipeline = std::make_shared<RenderPipeline>();
    renderer.pipeline->AddFeature(blur);
  }
  static Color32 At(const RenderTexture& t, int x, int y) { return t.pixels()[size_t(y) * t.width() + x]; }
};

TEST_F(EffectScreenTest, WithoutAPipelineTheCameraImageIsSharp) {
  Box("badge", overlay, {0, 0}, {10, 10})->AddComponent<Image>()->color = {1, 0, 0, 1};
  auto shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(At(*shot, 49, 70), (Color32{255, 255, 255, 255}));
  EXPECT_EQ(At(*shot, 50, 70), (Color32{0, 0, 0, 255}));
  EXPECT_EQ(At(*shot, 50, 40), (Color32{255, 0, 0, 255})) << "the overlay on top of the higher-sorted camera canvas";
}

TEST_F(EffectScreenTest, TheBlurCopiedBackSoftensTheCameraImageButNotTheOverlay) {
  blur->settings.copyToFramebuffer = true;
  UsePipeline();
  Box("badge", overlay, {0, 0}, {10, 10})->AddComponent<Image>()->color = {1, 0, 0, 1};
  auto shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  Color32 edge = At(*shot, 49, 70);
  EXPECT_GT(edge.r, 40);
  EXPECT_LT(edge.r, 215) << "the white and black halves run into each other";
  EXPECT_EQ(At(*shot, 5, 70), (Color32{255, 255, 255, 255})) << "far from the edge the colour stays";
  EXPECT_EQ(At(*shot, 95, 70), (Color32{0, 0, 0, 255}));
  EXPECT_EQ(At(*shot, 45, 40), (Color32{255, 0, 0, 255})) << "the overlay keeps its sharp edge";
  EXPECT_EQ(At(*shot, 44, 40).g, At(*shot, 44, 70).g) << "left of the badge: the blurred camera image";
}

TEST_F(EffectScreenTest, TheMainCameraBringsItsOwnPipeline) {
  // The content's render setup: the blur on the camera, none given to the renderer.
  blur->settings.copyToFramebuffer = true;
  SceneObject* cameraObject = h.engine().CreateObject("camera");
  cameraObject->SetTag("MainCamera");
  auto* camera = cameraObject->AddComponent<Camera>();
  camera->renderPipeline = std::make_shared<RenderPipeline>();
  camera->renderPipeline->AddFeature(blur);
  auto shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(At(*shot, 49, 70).r, 40);
  EXPECT_LT(At(*shot, 49, 70).r, 215) << "blurred by the camera's pipeline";
  // A camera without one: the screen stays sharp.
  camera->renderPipeline = nullptr;
  shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(At(*shot, 49, 70), (Color32{255, 255, 255, 255}));
}

TEST_F(EffectScreenTest, APlainColourWidgetShowsItsOutline) {
  // No sprite: the widget draws a one-texel white texture, smaller than its outline.
  SceneObject* o = Box("button", overlay, {25, -20}, {30, 20});  // x 60..90, y 10..30
  o->AddComponent<Image>()->color = {0, 0, 1, 1};
  auto* fx = o->AddComponent<view::UIOutline>();
  fx->OutlineColor = {1, 1, 0, 1};
  fx->OutlineWidth = 3;
  h.Frames(1);
  auto shot = renderer.Render(h.engine());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(At(*shot, 75, 20), (Color32{0, 0, 255, 255}));
  for (auto [x, y] : {std::pair{58, 20}, {91, 20}, {75, 8}, {75, 31}})
    EXPECT_EQ(At(*shot, x, y), (Color32{255, 255, 0, 255})) << "the border at " << x << "," << y;
  EXPECT_EQ(At(*shot, 75, 5), (Color32{0, 0, 0, 255})) << "past the border";
}

}  // namespace
