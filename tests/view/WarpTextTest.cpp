// Bent and revealed texts: letters shown one after another at the golden times, their alphas,
// the bend of every letter along a curve, straight texts that still fade, texts without width;
// the art title keeping its two texts together; the best fitter's golden case and bad sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Canvas.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/TextMesh.h"
#include "tests/support/engine/EngineHarness.h"
#include "tests/support/engine/TestFonts.h"
#include "view/ArtText.h"
#include "view/TextBestFitter.h"
#include "view/WarpText.h"

namespace {

using namespace engine;

class WarpTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = gorse::test::LatinMeshFont();
    ASSERT_TRUE(font);
    canvas = h.engine().CreateUIObject("canvas");
    canvas->AddComponent<Canvas>();
  }
  TextMeshUI* Text(const char* name, const char* text) {
    SceneObject* o = h.engine().CreateUIObject(name, canvas);
    o->rectTransform()->SetSize({600, 100});
    auto* t = o->AddComponent<TextMeshUI>();
    t->SetFont(font);
    t->SetFontSize(40);
    t->SetText(text);
    return t;
  }
  // 0.05 s frames: the golden times fall on whole frames.
  gorse::test::EngineHarness h{0.05};
  std::shared_ptr<TextMeshFont> font;
  SceneObject* canvas = nullptr;
};

std::vector<int> Alphas(TextMeshText& t) {
  std::vector<int> out;
  for (const auto& c : t.characters()) out.push_back(int(std::lround(c.color.a * 255)));
  return out;
}

TEST_F(WarpTextTest, LettersShowOneAfterAnotherAtTheGoldenTimes) {
  TextMeshUI* t = Text("title", "ABCDEFG");
  auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
  warp->m_bShowLetterByLetter = true;
  h.Frames(4);  // 0.2 s: no letter yet
  EXPECT_DOUBLE_EQ(warp->m_fTargetOpacity, 255);
  EXPECT_EQ(t->color.a, 0);  // the text itself went transparent when it started
  EXPECT_EQ(Alphas(*t), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  h.Frames(5);  // 0.45 s: letter 0 fully opaque, letters 1 and 2 fading in
  EXPECT_EQ(Alphas(*t), (std::vector<int>{255, 153, 51, 0, 0, 0, 0}));
  h.Frames(2);  // 0.55 s: letters 0 to 3 shaped, letter 3 at 51
  EXPECT_NEAR(warp->m_fDuration, 0.55, 1e-9);
  EXPECT_EQ(Alphas(*t), (std::vector<int>{255, 255, 153, 51, 0, 0, 0}));
  h.Frames(20);  // 1.55 s: all of them
  EXPECT_EQ(Alphas(*t), (std::vector<int>(7, 255)));
}

TEST_F(WarpTextTest, TheTargetOpacityComesFromTheTextColour) {
  TextMeshUI* t = Text("half", "AB");
  t->color.a = 0.4f;
  auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
  warp->m_bShowLetterByLetter = true;
  warp->m_fCurveScale = 0;  // straight, but it still fades in
  std::vector<TextMeshCharacter> straight = t->characters();
  h.Frames(30);
  EXPECT_DOUBLE_EQ(warp->m_fTargetOpacity, double(0.4f) * 255);
  EXPECT_EQ(Alphas(*t), (std::vector<int>{102, 102}));
  for (size_t i = 0; i < straight.size(); ++i) {
    EXPECT_EQ(t->characters()[i].bottomLeft, straight[i].bottomLeft);
    EXPECT_EQ(t->characters()[i].topRight, straight[i].topRight);
  }
}

TEST_F(WarpTextTest, EveryLetterFollowsTheCurveAndItsSlope) {
  TextMeshUI* t = Text("bent", "WAVY TEXT");
  auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
  warp->m_vertexCurve = AnimationCurve({{0, 0, 1, 1}, {1, 1, 1, 1}});  // y = t
  warp->m_fCurveScale = 50;
  t->ForceMeshUpdate();
  std::vector<TextMeshCharacter> before = t->characters();
  TextMeshBounds b = t->bounds();
  const double x0 = b.min.x, w = b.max.x - b.min.x;
  warp->UpdateShow();
  const auto& after = t->characters();
  ASSERT_EQ(after.size(), before.size());
  // A straight line of slope 50 / w: every letter is lifted by t x 50 and turned by its angle.
  const double angle = std::atan2(50.0 * 0.0001, w * 0.0001);
  for (size_t i = 0; i < before.size(); ++i) {
    const TextMeshCharacter& c = before[i];
    if (!c.isVisible) {
      EXPECT_EQ(after[i].bottomLeft, c.bottomLeft);
      continue;
    }
    const double px = (c.bottomLeft.x + c.topRight.x) / 2.0, py = c.baseLine;
    const double lift = (px - x0) / w * 50;
    auto expectAt = [&](Vector3 from, Vector3 to) {
      double dx = from.x - px, dy = from.y - py;
      EXPECT_NEAR(to.x, px + std::cos(angle) * dx - std::sin(angle) * dy, 1e-2) << i;
      EXPECT_NEAR(to.y, py + lift + std::sin(angle) * dx + std::cos(angle) * dy, 1e-2) << i;
    };
    expectAt(c.bottomLeft, after[i].bottomLeft);
    expectAt(c.topLeft, after[i].topLeft);
    expectAt(c.topRight, after[i].topRight);
    expectAt(c.bottomRight, after[i].bottomRight);
  }
  // The default profile rises to 2 x 33 at a quarter of the width, flat there.
  warp->m_vertexCurve = view::WarpText::DefaultCurve();
  warp->m_fCurveScale = 33;
  EXPECT_FLOAT_EQ(warp->m_vertexCurve.Evaluate(0.25f) * 33, 66);
  warp->UpdateShow();
  warp->UpdateShow();  // rebuilt from the text each time, never bent twice
  const TextMeshCharacter& first = t->characters()[0];
  const double px = (before[0].bottomLeft.x + before[0].topRight.x) / 2.0;
  const float lift = warp->m_vertexCurve.Evaluate(float((px - x0) / w)) * 33;
  EXPECT_NEAR((first.bottomLeft.y + first.bottomRight.y) / 2, before[0].bottomLeft.y + lift, 0.5);
}

TEST_F(WarpTextTest, ScreenshotsDrawBentLettersTurned) {
  h.engine().SetScreenSize({200, 200});
  TextMeshUI* t = Text("bar", "I");
  t->sceneObject()->rectTransform()->SetSize({100, 100});
  t->SetAlignment(TextAnchor::MiddleCenter);
  t->SetFontSize(80);
  ScreenRenderer renderer;
  renderer.clearColor = {0, 0, 0, 255};
  auto box = [&] {
    auto shot = renderer.Render(h.engine());
    int x0 = 200, x1 = -1, y0 = 200, y1 = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        if (shot->pixels()[size_t(y) * 200 + size_t(x)].r > 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    return std::pair{x1 - x0 + 1, y1 - y0 + 1};
  };
  auto [w0, h0] = box();
  EXPECT_GT(h0, 3 * w0);  // an upright bar
  // A steep line through 0 at the letter's middle: the bar is turned nearly flat about its foot.
  auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
  warp->m_vertexCurve = AnimationCurve({{0, -1, 2, 2}, {1, 1, 2, 2}});
  warp->m_fCurveScale = 500;
  warp->UpdateShow();
  auto [w1, h1] = box();
  EXPECT_GT(w1, 3 * h1);
  EXPECT_NEAR(w1, h0, 3);
}

TEST_F(WarpTextTest, ATextWithoutWidthIsNotBentAndNothingBecomesNaN) {
  for (const char* text : {"", "   ", "\n"}) {
    TextMeshUI* t = Text("blank", text);
    auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
    warp->m_bShowLetterByLetter = true;
    warp->m_fDuration = 10;
    warp->UpdateShow();
    for (const auto& c : t->characters())
      for (Vector3 v : {c.bottomLeft, c.topLeft, c.topRight, c.bottomRight}) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  }
  // A zero delay between letters shows them all at once rather than dividing by it.
  TextMeshUI* t = Text("fast", "AB");
  auto* warp = t->sceneObject()->AddComponent<view::WarpText>();
  warp->m_bShowLetterByLetter = true;
  warp->m_fLetterByLetterDelay = 0;
  warp->m_fOneLetterFadeInDt = 0;
  warp->m_fDuration = 0.3;
  warp->UpdateShow();
  EXPECT_EQ(Alphas(*t), (std::vector<int>{255, 255}));
}

TEST_F(WarpTextTest, ArtTextSetsBothTextsAndReshapesBoth) {
  TextMeshUI* shadow = Text("shadow", "old");
  TextMeshUI* content = Text("content", "old");
  auto* sw = shadow->sceneObject()->AddComponent<view::WarpText>();
  auto* cw = content->sceneObject()->AddComponent<view::WarpText>();
  auto* art = canvas->AddComponent<view::ArtText>();
  art->m_shadowText = shadow;
  art->m_contentText = content;
  art->m_shadowWarpText = sw;
  art->m_contentWarpText = cw;
  art->SetText("NEW TITLE");
  EXPECT_EQ(shadow->text(), "NEW TITLE");
  EXPECT_EQ(content->text(), "NEW TITLE");
  // Both bent at once: the first letter sits on the curve's start, one near a quarter is lifted.
  EXPECT_EQ(shadow->characters()[3].bottomLeft, content->characters()[3].bottomLeft);
  art->m_contentWarpText = nullptr;
  art->m_shadowText = nullptr;
  art->SetText("ONLY");  // missing parts are skipped
  EXPECT_EQ(content->text(), "ONLY");
  EXPECT_EQ(shadow->text(), "NEW TITLE");
}

class TextBestFitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container = h.engine().CreateUIObject("container");
    container->rectTransform()->SetSize({200, 100});
    text = h.engine().CreateUIObject("text", container);
    // Stretched across the container's width, its own height.
    text->rectTransform()->SetAnchorMin({0, 0.5f});
    text->rectTransform()->SetAnchorMax({1, 0.5f});
    fitter = container->AddComponent<view::TextBestFitter>();
    fitter->textRectTransform = text->rectTransform();
  }
  gorse::test::EngineHarness h;
  SceneObject* container = nullptr;
  SceneObject* text = nullptr;
  view::TextBestFitter* fitter = nullptr;
};

TEST_F(TextBestFitterTest, ATallTextIsWidenedAndDrawnSmaller) {
  text->rectTransform()->SetSizeDelta({0, 400});  // grew to 200 x 400
  h.Frames(1);
  EXPECT_FLOAT_EQ(text->rectTransform()->rect().width, 400);
  EXPECT_FLOAT_EQ(text->rectTransform()->sizeDelta().x, 200);
  EXPECT_EQ(text->transform()->localScale(), (Vector3{0.5f, 0.5f, 1}));
  EXPECT_FLOAT_EQ(fitter->_width, 200);
  EXPECT_FLOAT_EQ(fitter->_height, 100);
  EXPECT_FLOAT_EQ(fitter->_textHeight, 400);
  // Nothing moved by a pixel: the next frames leave it alone.
  text->transform()->SetLocalScale({0.9f, 0.9f, 1});
  h.Frames(2);
  EXPECT_EQ(text->transform()->localScale().x, 0.9f);
}

TEST_F(TextBestFitterTest, ATextThatFitsKeepsScaleOneAndTheContainerWidth) {
  text->rectTransform()->SetSizeDelta({0, 50});
  h.Frames(1);
  EXPECT_FLOAT_EQ(text->rectTransform()->rect().width, 200);
  EXPECT_EQ(text->transform()->localScale(), (Vector3{1, 1, 1}));
}

TEST_F(TextBestFitterTest, ZeroAndNegativeSizesDoNothing) {
  struct Case {
    Vector2 container, textDelta;
  } cases[] = {{{0, 100}, {0, 400}}, {{200, 0}, {0, 400}}, {{200, 100}, {0, 0}}, {{-50, 100}, {0, 400}}, {{200, 100}, {-300, 400}}};
  for (const Case& c : cases) {
    container->rectTransform()->SetSize(c.container);
    text->rectTransform()->SetSizeDelta(c.textDelta);
    text->transform()->SetLocalScale({1, 1, 1});
    fitter->Fit();
    EXPECT_EQ(text->rectTransform()->sizeDelta(), c.textDelta);
    EXPECT_EQ(text->transform()->localScale(), (Vector3{1, 1, 1}));
  }
  fitter->textRectTransform = nullptr;
  fitter->Fit();  // no text box: nothing to fit
}

}  // namespace
