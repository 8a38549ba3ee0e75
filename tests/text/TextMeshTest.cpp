/*
 * Lays out text-mesh labels in a real Latin font and checks the quads, bounds, colours, sprites
 * and change events that result. The fixture loads the font before each test, and MakeUI puts it
 * on a label in a box of known size. A test then sets properties and reads characters(), expecting
 * the new state without asking for a rebuild. Expected positions are computed from the same Font's
 * metrics rather than written down as numbers.
 */
#include "platform/engine/TextMesh.h"

#include <gtest/gtest.h>

#include "platform/engine/ComponentTypes.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

class TextMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    latinFont->name = "DejaVuSans SDF";
    latinFont->font = Font::Load(GORSE_TEST_FONT_LATIN);
    latinFont->material = std::make_shared<MaterialRef>(MaterialRef{"DejaVuSans SDF Material", "", "atlas"});
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference the
    // font without checking it.
    ASSERT_TRUE(latinFont->font);
  }
  // Sets no font size, so a test that depends on one sets it or reads it back with fontSize().
  TextMeshUI* MakeUI(Vector2 box) {
    SceneObject* o = h.engine().CreateUIObject("label");
    o->rectTransform()->SetSize(box);
    auto* t = o->AddComponent<TextMeshUI>();
    t->SetFont(latinFont);
    return t;
  }
  gorse::test::EngineHarness h;
  std::shared_ptr<TextMeshFont> latinFont = std::make_shared<TextMeshFont>();
};

TEST_F(TextMeshTest, OneQuadPerCharacterFromGlyphMetrics) {
  TextMeshUI* t = MakeUI({400, 100});
  t->SetFontSize(32);
  t->SetText("Hi!");
  const auto& chars = t->characters();
  ASSERT_EQ(chars.size(), 3u);
  const Font& f = *latinFont->font;
  // Upper-left in a 400 x 100 box around the pivot: the text starts at x = -200, top y = 50.
  float baseline = 50 - f.Lines(32).ascender;
  GlyphMetrics H = f.Glyph('H', 32);
  EXPECT_FLOAT_EQ(chars[0].baseLine, baseline);
  EXPECT_FLOAT_EQ(chars[0].bottomLeft.x, -200 + H.bearingX);
  EXPECT_FLOAT_EQ(chars[0].topRight.x, -200 + H.bearingX + H.width);
  EXPECT_FLOAT_EQ(chars[0].topLeft.y, baseline + H.bearingY);
  EXPECT_FLOAT_EQ(chars[0].bottomLeft.y, baseline + H.bearingY - H.height);
  // The pen moves by exactly the advance of H and i adds its own bearing; a pair adjustment
  // between the two would break this equality.
  EXPECT_FLOAT_EQ(chars[1].bottomLeft.x, -200 + H.advance + f.Glyph('i', 32).bearingX);
  TextMeshBounds b = t->bounds();
  // Bounds hug the quads: they start at the left edge of H, bearing included, not at the pen's
  // start of -200.
  EXPECT_FLOAT_EQ(b.min.x, chars[0].bottomLeft.x);
  EXPECT_FLOAT_EQ(b.max.x, chars[2].topRight.x);
  EXPECT_EQ(t->lineCount(), 1);
}

TEST_F(TextMeshTest, AlignmentSpacingAndStyles) {
  TextMeshUI* t = MakeUI({400, 100});
  t->SetFontSize(20);
  t->SetText("ab");
  float leftX = t->characters()[0].bottomLeft.x;
  t->SetAlignment(TextAnchor::MiddleCenter);
  float centred = t->characters()[0].bottomLeft.x;
  // Centring shifts the text by half the free width, (400 - w) / 2, which passes 150 as long as
  // both letters together are narrower than 100 px.
  EXPECT_GT(centred, leftX + 150);
  // Character spacing is in hundredths of an em: 50 at size 20 adds 10 px between characters.
  t->SetAlignment(TextAnchor::UpperLeft);
  float gap = t->characters()[1].bottomLeft.x - t->characters()[0].bottomLeft.x;
  t->SetCharacterSpacing(50);
  EXPECT_NEAR(t->characters()[1].bottomLeft.x - t->characters()[0].bottomLeft.x, gap + 10, 1e-3);
  t->SetCharacterSpacing(0);
  t->SetFontStyle(FontStyles::UpperCase | FontStyles::Bold);
  EXPECT_EQ(t->characters()[0].character, U'A');
  EXPECT_GT(t->preferredWidth(), 0);
  // Line spacing adds to the line height.
  t->SetText("a\nb");
  // The line break has an entry of its own at index 1, so b is at index 2.
  float step = t->characters()[0].baseLine - t->characters()[2].baseLine;
  t->SetLineSpacing(100);  // one em
  EXPECT_NEAR(t->characters()[0].baseLine - t->characters()[2].baseLine, step + 20, 1e-3);
}

TEST_F(TextMeshTest, ColoursMaterialAndSprites) {
  TextMeshUI* t = MakeUI({400, 100});
  t->SetText("x<color=#00FF00>y</color>");
  t->color = {1, 0, 0, 1};
  EXPECT_EQ(t->characters()[0].color, (Color{1, 0, 0, 1}));
  // The tag's colour replaces the label's; multiplying green by the red label would give black.
  EXPECT_EQ(t->characters()[1].color, (Color{0, 1, 0, 1}));
  // The font's material unless one is set; setting one shares it.
  EXPECT_EQ(t->sharedMaterial(), latinFont->material);
  auto outline = std::make_shared<MaterialRef>(MaterialRef{"Outline", "", ""});
  t->SetSharedMaterial(outline);
  EXPECT_EQ(t->sharedMaterial(), outline);

  auto set = std::make_shared<SpriteSetRef>();
  set->name = "icons";
  set->sprites = {"coin", "gem"};
  t->SetText("1<sprite name=\"gem\">2<sprite=0><sprite=9>");
  // 1 + 19 + 1 + 10 + 10: the two digits and the three tags, counted letter by letter.
  EXPECT_EQ(t->characterCount(), 41);  // without a sprite set every tag is text
  t->SetSpriteAsset(set);
  const auto& chars = t->characters();
  ASSERT_EQ(chars.size(), 4u + 10u);  // <sprite=9> is not in the set: shown as text
  EXPECT_EQ(chars[1].spriteIndex, 1);
  EXPECT_EQ(chars[3].spriteIndex, 0);
  EXPECT_NEAR(chars[1].topRight.x - chars[1].topLeft.x, t->fontSize(), 1e-3);
}

TEST_F(TextMeshTest, TextChangedEventAndNoRebuildWhenUnchanged) {
  TextMeshUI* t = MakeUI({200, 100});
  std::vector<TextMeshText*> changed;
  int id = TextMeshText::TextChanged().Add([&](TextMeshText* which) { changed.push_back(which); });
  t->SetText("one");
  t->SetText("one");
  t->SetText("two");
  // The event is shared by all texts and the handler holds a reference to the local vector, so it
  // must be removed before the test returns.
  TextMeshText::TextChanged().Remove(id);
  EXPECT_EQ(changed, (std::vector<TextMeshText*>{t, t}));

  t->characters();
  // Read after a first characters() call, so the pending build for the new text is already
  // counted.
  uint64_t builds = t->meshBuilds();
  for (int i = 0; i < 50; ++i) t->characters();
  EXPECT_EQ(t->meshBuilds(), builds);
  t->sceneObject()->rectTransform()->SetSize({300, 100});  // a resize rebuilds
  t->characters();
  EXPECT_EQ(t->meshBuilds(), builds + 1);
}

TEST_F(TextMeshTest, WorldTextsAndScriptNames) {
  SceneObject* o = h.engine().CreateObject("sign");
  auto* w = static_cast<TextMeshWorld*>(ComponentTypes::AddByName(*o, "TextMeshWorld"));
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->raycastTarget);
  w->SetFont(latinFont);
  w->SetText("far away");
  EXPECT_EQ(w->lineCount(), 1);  // no rectangle: no wrapping
  // A lookup by the base type's name finds the derived component.
  EXPECT_NE(ComponentTypes::GetByName(*o, "TextMeshText"), nullptr);
  // Without a font there is nothing to lay out, and nothing breaks.
  w->SetFont(nullptr);
  EXPECT_EQ(w->characterCount(), 0);
  EXPECT_EQ(w->bounds().size().x, 0);
}

}  // namespace
