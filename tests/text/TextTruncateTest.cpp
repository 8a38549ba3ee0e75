// Truncating legacy texts: only lines that end within the rectangle's height are laid out and
// drawn; Overflow keeps every line; preferred sizes and best fit still measure the whole text.
#include <gtest/gtest.h>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Text.h"
#include "tests/support/engine/EngineHarness.h"
#include "tests/text/TextShot.h"

namespace {

using namespace engine;

class TextTruncateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(latin); }
  Text* MakeText(Vector2 box, const char* text = "one\ntwo\nthree\nfour\nfive") {
    label = h.engine().CreateUIObject("label");
    label->rectTransform()->SetSize(box);
    Text* t = label->AddComponent<Text>();
    t->font = latin;
    t->fontSize = 20;
    t->text = text;
    return t;
  }
  float LineHeight(int size = 20) { return latin->Lines(size).lineHeight; }

  gorse::test::EngineHarness h;
  std::shared_ptr<Font> latin = Font::Load(GORSE_TEST_FONT_LATIN);
  SceneObject* label = nullptr;
};

TEST_F(TextTruncateTest, OnlyLinesThatFitEntirelyAreKept) {
  const float lh = LineHeight();
  struct Case {
    float height;
    float lineSpacing;
    size_t lines;
  } cases[] = {
      {lh * 3, 1, 3},          {lh * 3 - 0.01f, 1, 2},  {lh * 3 + 0.01f, 1, 3}, {lh, 1, 1},
      {lh - 0.01f, 1, 0},      {0, 1, 0},               {-50, 1, 0},            {lh * 5, 1, 5},
      {lh * 100, 1, 5},        {lh + 1.5f * lh, 1.5f, 2}, {lh + 1.5f * lh - 0.01f, 1.5f, 1},
  };
  for (const Case& c : cases) {
    Text* t = MakeText({300, c.height});
    t->lineSpacing = c.lineSpacing;
    const TextLayoutResult& r = t->layout();
    ASSERT_EQ(r.lines.size(), c.lines) << "height " << c.height << " spacing " << c.lineSpacing;
    // The characters of kept lines only (with their line breaks), and the height of those lines.
    size_t chars = 0;
    for (const LaidOutLine& l : r.lines) chars += l.charCount;
    chars += c.lines < 5 ? c.lines : 4;  // the line breaks after kept lines
    EXPECT_EQ(r.chars.size(), chars) << c.height;
    for (const LaidOutChar& ch : r.chars) EXPECT_LT(ch.line, c.lines);
    EXPECT_LE(r.height, std::max(0.f, c.height) + 1e-3f) << c.height;
    if (c.lines == 0) {
      EXPECT_EQ(r.width, 0);
    }
    // The whole text is still what the text wants.
    EXPECT_FLOAT_EQ(t->preferredHeight(), lh + 4 * lh * c.lineSpacing);
    label->SetActive(false);
  }
}

TEST_F(TextTruncateTest, OverflowKeepsEveryLine) {
  for (float height : {LineHeight() * 2, 0.f, -10.f}) {
    Text* t = MakeText({300, height});
    t->verticalOverflow = VerticalWrapMode::Overflow;
    EXPECT_EQ(t->layout().lines.size(), 5u) << height;
    EXPECT_EQ(t->layout().chars.size(), 23u) << height;
    label->SetActive(false);
  }
}

TEST_F(TextTruncateTest, WrappedLinesAreCutToo) {
  // Wrapping makes the lines; truncating then keeps as many as fit.
  Text* t = MakeText({latin->Glyph('w', 20).advance * 6, LineHeight() * 2}, "word word word word word word");
  EXPECT_GT(t->preferredHeight(), LineHeight() * 2);
  const TextLayoutResult& r = t->layout();
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.chars.size(), r.lines[0].charCount + r.lines[1].charCount);
}

TEST_F(TextTruncateTest, ResizingTheRectangleLaysOutAgain) {
  Text* t = MakeText({300, LineHeight() * 2});
  EXPECT_EQ(t->layout().lines.size(), 2u);
  const uint64_t layouts = t->layoutCount();
  t->layout();
  EXPECT_EQ(t->layoutCount(), layouts);  // unchanged: the cached layout
  label->rectTransform()->SetSize({300, LineHeight() * 4});
  EXPECT_EQ(t->layout().lines.size(), 4u);
  t->verticalOverflow = VerticalWrapMode::Overflow;
  EXPECT_EQ(t->layout().lines.size(), 5u);
}

TEST_F(TextTruncateTest, BestFitKeepsAllLinesUnlessEvenTheMinimumIsTooTall) {
  // Best fit measures untruncated text, so its size holds every line.
  Text* t = MakeText({300, LineHeight(20) * 5});
  t->resizeTextForBestFit = true;
  t->resizeTextMinSize = 8;
  t->resizeTextMaxSize = 40;
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 20);
  EXPECT_EQ(t->layout().lines.size(), 5u);
  // Too short for five lines even at the minimum: the minimum is drawn, cut to what fits.
  t->resizeTextMinSize = 20;
  label->rectTransform()->SetSize({300, LineHeight(20) * 3});
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 20);
  EXPECT_EQ(t->layout().lines.size(), 3u);
  t->verticalOverflow = VerticalWrapMode::Overflow;
  EXPECT_EQ(t->layout().lines.size(), 5u);
}

TEST_F(TextTruncateTest, ScreenshotsLeaveOutCutLines) {
  gorse::test::TextShot shot(h, {100, 100});
  // A box one and a half lines tall at the top of the screen: one line of ink under Truncate;
  // under Overflow the second line is drawn below the box.
  const float lh = LineHeight();
  Text* t = shot.Label(latin, 20, {0, 50 - lh * 0.75f}, {100, lh * 1.5f});
  t->text = "H\nH";
  const int belowBox = 100 - static_cast<int>(lh * 1.5f);
  ASSERT_TRUE(shot.Render());
  EXPECT_EQ(shot.lit(0, 100, 0, belowBox).count, 0);
  EXPECT_GT(shot.lit(0, 100, belowBox, 100).count, 10);
  t->verticalOverflow = VerticalWrapMode::Overflow;
  ASSERT_TRUE(shot.Render());
  EXPECT_GT(shot.lit(0, 100, 0, belowBox).count, 10);
  // A box too short for any line draws nothing at all.
  t->verticalOverflow = VerticalWrapMode::Truncate;
  t->sceneObject()->rectTransform()->SetSizeDelta({100, lh * 0.5f});
  ASSERT_TRUE(shot.Render());
  EXPECT_EQ(shot.lit(0, 100, 0, 100).count, 0);
}

}  // namespace
