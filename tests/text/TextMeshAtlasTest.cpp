// Text-mesh texts with a sprite set that carries its atlas: tags by name and by index take
// their glyph's metrics scaled to the ascender and the character's scale; names the set lacks,
// glyphs without height and absurd scales stay text or draw nothing; the atlas wins over a set
// of plain names; copies keep it.
#include <gtest/gtest.h>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/TextMesh.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

class TextMeshAtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font->font = Font::Load(GORSE_TEST_FONT_LATIN);
    ASSERT_TRUE(font->font);
    SceneObject* o = h.engine().CreateUIObject("label");
    o->rectTransform()->SetSize({800, 100});
    text = o->AddComponent<TextMeshUI>();
    text->SetFont(font);
    text->SetFontSize(40);
    auto set = std::make_shared<SpriteAsset>();
    // gem: 20 x 10 with bearings (1, 12), advance 22, at scale 0.5; flat: no height.
    set->glyphTable = {{0, {2, 2, 20, 10}, {20, 10, 1, 12, 22}, 1}, {1, {24, 2, 5, 0}, {5, 0, 0, 0, 5}, 1},
                       {2, {30, 2, 4, 4}, {4, 4, 0, 4, 4}, 1}};
    set->characterTable = {{"gem", 0, 0.5f}, {"flat", 1, 1}, {"huge", 2, 1e30f}};
    set->UpdateLookupTables();
    atlas = set;
  }
  gorse::test::EngineHarness h;
  std::shared_ptr<TextMeshFont> font = std::make_shared<TextMeshFont>();
  TextMeshUI* text = nullptr;
  std::shared_ptr<const SpriteAsset> atlas;
};

TEST_F(TextMeshAtlasTest, TagsTakeTheirGlyphMetricsScaledToTheAscender) {
  text->SetSpriteAtlas(atlas);
  text->SetText("A<sprite name=\"gem\">B<sprite=0>");
  const auto& chars = text->characters();
  ASSERT_EQ(chars.size(), 4u);
  const float ascender = font->font->Lines(40).ascender;
  const float f = ascender * 0.5f / 10;  // a character of scale 1 would be as tall as the ascender
  for (size_t i : {size_t(1), size_t(3)}) {
    const TextMeshCharacter& c = chars[i];
    EXPECT_EQ(c.spriteIndex, 0);
    EXPECT_TRUE(c.isVisible);
    EXPECT_NEAR(c.topRight.x - c.bottomLeft.x, 20 * f, 1e-3);
    EXPECT_NEAR(c.topLeft.y - c.bottomLeft.y, 10 * f, 1e-3);
    EXPECT_NEAR(c.topLeft.y - c.baseLine, 12 * f, 1e-3);
  }
  // The pen moves on by the scaled advance: B starts 22 f after the gem's pen position.
  const GlyphMetrics B = font->font->Glyph('B', 40);
  EXPECT_NEAR(chars[2].bottomLeft.x - B.bearingX - (chars[1].bottomLeft.x - 1 * f), 22 * f, 1e-3);
}

TEST_F(TextMeshAtlasTest, UnknownFlatAndAbsurdSpritesAreHandled) {
  text->SetSpriteAtlas(atlas);
  text->SetText("<sprite name=nope><sprite name=flat><sprite=7>");
  for (const auto& c : text->characters()) EXPECT_EQ(c.spriteIndex, -1);  // all of it stays text
  EXPECT_GT(text->characterCount(), 20);
  text->SetText("<sprite name=huge>");
  ASSERT_EQ(text->characters().size(), 1u);
  const TextMeshCharacter& c = text->characters()[0];
  EXPECT_EQ(c.topRight.x - c.bottomLeft.x, 0);  // an absurd scale draws nothing rather than overflowing
  EXPECT_TRUE(std::isfinite(c.topLeft.y));
}

TEST_F(TextMeshAtlasTest, TheAtlasWinsOverPlainNamesAndCopiesKeepIt) {
  auto names = std::make_shared<SpriteSetRef>();
  names->sprites = {"other", "gem"};
  text->SetSpriteAsset(names);
  text->SetText("<sprite name=gem>");
  EXPECT_EQ(text->characters()[0].spriteIndex, 1);
  text->SetSpriteAtlas(atlas);
  EXPECT_EQ(text->characters()[0].spriteIndex, 0);
  SceneObject* copy = h.engine().Instantiate(*text->sceneObject());
  EXPECT_EQ(copy->GetComponent<TextMeshUI>()->spriteAtlas(), atlas);
  text->SetSpriteAtlas(nullptr);
  EXPECT_EQ(text->characters()[0].spriteIndex, 1);
}

}  // namespace
