/*
 * Tests the legacy Text component's measuring: preferred sizes, layout reuse and best fit.
 * Expected values come from the same Font the component uses, or from measuring it again at
 * another size, so few pixel numbers are fixed here. The box set on the RectTransform drives both
 * wrapping and fitting, and changing the text, font, size or style between calls is how the tests
 * make it measure again.
 */
#include "platform/engine/ui/Text.h"

#include <gtest/gtest.h>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

class LegacyTextTest : public ::testing::Test {
 protected:
  Text* MakeText(Vector2 box) {
    SceneObject* o = h.engine().CreateUIObject("label");
    o->rectTransform()->SetSize(box);
    return o->AddComponent<Text>();
  }
  gorse::test::EngineHarness h;
  std::shared_ptr<Font> latin = Font::Load(GORSE_TEST_FONT_LATIN);
  std::shared_ptr<Font> cjk = Font::Load(GORSE_TEST_FONT_CJK);
};

TEST_F(LegacyTextTest, PreferredSizesComeFromTheFont) {
  Text* t = MakeText({1000, 100});
  t->text = "Hello";
  // With no font set, a character counts as half the font size: 5 characters * 20 / 2 = 50.
  t->fontSize = 20;
  // Without a font: the estimate.
  EXPECT_FLOAT_EQ(t->preferredWidth(), 5 * 10);
  t->font = latin;
  float want = 0;
  // The width is the plain sum of the advances, with no kerning between letters.
  for (char c : std::string("Hello")) want += latin->Glyph(c, 20).advance;
  EXPECT_FLOAT_EQ(t->preferredWidth(), want);
  EXPECT_FLOAT_EQ(t->preferredHeight(), latin->Lines(20).lineHeight);
  // Narrow box: wraps, so the preferred height grows by lines.
  t->sceneObject()->rectTransform()->SetSize({want * 1.3f, 100});
  // The box is 1.3 words wide, so the second word does not fit beside the first and the text takes
  // two lines.
  t->text = "Hello Hello";
  EXPECT_FLOAT_EQ(t->preferredHeight(), latin->Lines(20).lineHeight * 2);
  // Overflow turns wrapping off, which brings the same text back to one line.
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  EXPECT_FLOAT_EQ(t->preferredHeight(), latin->Lines(20).lineHeight);
}

TEST_F(LegacyTextTest, UnchangedTextIsNotLaidOutAgain) {
  Text* t = MakeText({200, 50});
  t->font = latin;
  t->text = "Score 100";
  // Makes the first layout, so the count read next is a settled starting point.
  t->preferredHeight();
  uint64_t layouts = t->layoutCount();
  for (int i = 0; i < 100; ++i) t->preferredHeight();
  EXPECT_EQ(t->layoutCount(), layouts);
  t->text = "Score 101";
  t->preferredHeight();
  EXPECT_EQ(t->layoutCount(), layouts + 1);
  // The style changes glyph widths, so it must invalidate the layout just as new text does.
  t->fontStyle = FontStyle::Bold;
  t->preferredHeight();
  EXPECT_EQ(t->layoutCount(), layouts + 2);
}

TEST_F(LegacyTextTest, BestFitPicksTheLargestSizeThatFits) {
  // The Chinese and Japanese samples contain no spaces, so wrapping them has to break between
  // characters.
  struct Case {
    const char* text;
    bool useCjk;
    Vector2 box;
  } cases[] = {
      {"OK", false, {200, 60}},
      {"A longer sentence that has to wrap onto several lines", false, {200, 80}},
      {"这是一个需要自动换行的中文句子", true, {150, 90}},
      {"한국어 문장이 상자에 맞게 줄어듭니다", true, {120, 60}},
      {"日本語のテキストを枠に合わせます", true, {100, 200}},
  };
  for (const Case& c : cases) {
    Text* t = MakeText(c.box);
    t->font = c.useCjk ? cjk : latin;
    t->text = c.text;
    t->resizeTextForBestFit = true;
    t->resizeTextMinSize = 8;
    t->resizeTextMaxSize = 60;
    int size = t->fontSizeUsedForBestFit();
    ASSERT_GE(size, 8) << c.text;
    ASSERT_LE(size, 60) << c.text;
    // Fits at the chosen size, and one size up does not (unless already at the maximum).
    t->fontSize = size;
    // preferredHeight() measures at fontSize even while best fit is on, so assigning a size tests
    // exactly that size.
    EXPECT_LE(t->preferredHeight(), c.box.y) << c.text;
    // At 60 the limit stopped the search, so a larger size might still fit and the check would
    // prove nothing.
    if (size < 60) {
      t->fontSize = size + 1;
      EXPECT_GT(t->preferredHeight(), c.box.y) << c.text << " at " << size + 1;
    }
    EXPECT_EQ(t->layout().lines.empty(), false);
  }
}

TEST_F(LegacyTextTest, BestFitNeverGoesBelowTheMinimum) {
  Text* t = MakeText({10, 5});
  t->font = latin;
  t->text = "far too much text for a tiny box";
  t->resizeTextForBestFit = true;
  t->resizeTextMinSize = 12;
  t->resizeTextMaxSize = 30;
  // The text cannot fit a 10 by 5 box even at size 12, yet the result stops at the minimum instead
  // of shrinking further.
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 12);
  t->resizeTextForBestFit = false;
  t->fontSize = 17;
  // With best fit off, the plain font size is returned and the 12 to 30 range plays no part.
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 17);
}

}  // namespace
