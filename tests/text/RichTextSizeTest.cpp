// <size=N> runs are measured and drawn at their own size: widths, wrapping, line heights and
// baselines from the font's real metrics at each run's size, for the layout, the legacy UI text,
// text-mesh texts and the screenshot; odd values neither crash nor allocate without bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/TextLayout.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include "tests/support/engine/EngineHarness.h"
#include "tests/text/TextShot.h"

namespace {

using namespace engine;

// A run of characters at one pixel size, as a case expects them.
struct SizedRun {
  std::u32string chars;
  int size;
};

class RichTextSizeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(latin); }
  TextSettings Rich(int size, float wrap = 0) {
    TextSettings s;
    s.font = latin.get();
    s.fontSize = size;
    s.wrapWidth = wrap;
    s.richText = true;
    return s;
  }
  float Width(const std::vector<SizedRun>& runs) {
    float w = 0;
    for (const SizedRun& r : runs)
      for (char32_t c : r.chars) w += latin->Glyph(c, r.size).advance;
    return w;
  }
  LineMetrics Lines(int size) { return latin->Lines(size); }

  std::shared_ptr<Font> latin = Font::Load(GORSE_TEST_FONT_LATIN);
  TextLayoutResult r;
};

TEST_F(RichTextSizeTest, EachRunIsMeasuredAtItsOwnSize) {
  struct Case {
    const char* text;
    std::vector<SizedRun> runs;  // the characters laid out, in order, with their sizes
  } cases[] = {
      {"ab<size=40>c</size>", {{U"ab", 20}, {U"c", 40}}},
      {"<size=30>a<size=10>b</size>c</size>d", {{U"a", 30}, {U"b", 10}, {U"c", 30}, {U"d", 20}}},
      {"<size=40>ab", {{U"ab", 40}}},                      // unclosed: to the end
      {"</size>a</size>b", {{U"a", 20}, {U"b", 20}}},      // stray closings are markup
      {"<size=12.6>a</size>", {{U"a", 13}}},               // rounded to a pixel size
      {"<size=100000>a</size>b", {{U"a", Font::kMaxPixelSize}, {U"b", 20}}},
      {"<size=1e30>a</size>", {{U"a", Font::kMaxPixelSize}}},
      {"<size=0>a</size>b", {{U"a", 1}, {U"b", 20}}},      // the smallest size a font has
      {"<size=30><size=-5>a</size>b</size>c", {{U"a", 30}, {U"b", 30}, {U"c", 20}}},  // negative: kept
      {"<size=150%>a", {{U"<size=150%>a", 20}}},           // no percentages: text
      {"<size=40px>a", {{U"<size=40px>a", 20}}},
      {"<size=>a", {{U"<size=>a", 20}}},
      {"<size=\"40\">a", {{U"<size=\"40\">a", 20}}},
      {"<size=40 a", {{U"<size=40 a", 20}}},               // never closed: text
      {"<size=abc>a", {{U"<size=abc>a", 20}}},
  };
  for (const Case& c : cases) {
    LayoutText(c.text, Rich(20), r);
    std::vector<std::pair<char32_t, int>> want, got;
    for (const SizedRun& run : c.runs)
      for (char32_t ch : run.chars) want.emplace_back(ch, run.size);
    for (const LaidOutChar& ch : r.chars) got.emplace_back(ch.c, ch.size);
    EXPECT_EQ(got, want) << c.text;
    EXPECT_FLOAT_EQ(r.width, Width(c.runs)) << c.text;
    for (const LaidOutChar& ch : r.chars)
      EXPECT_FLOAT_EQ(ch.glyph.advance, latin->Glyph(ch.c, ch.size).advance) << c.text;
  }
}

TEST_F(RichTextSizeTest, NotANumberAndInfinityKeepTheSizeAroundThem) {
  // Whatever the number parser makes of them, they never become a size: markup kept at the
  // surrounding size, or text.
  for (const char* text : {"<size=nan>a</size>b", "<size=inf>a</size>b", "<size=-inf>a</size>b"}) {
    LayoutText(text, Rich(20), r);
    for (const LaidOutChar& ch : r.chars) EXPECT_EQ(ch.size, 20) << text;
    EXPECT_EQ(r.chars.back().c, U'b') << text;
  }
}

TEST_F(RichTextSizeTest, DeepNestingStaysBalanced) {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "<size=" + std::to_string(10 + i) + ">";
  text += "a";
  for (int i = 0; i < 12; ++i) text += "</size>";
  text += "b";
  LayoutText(text, Rich(20), r);
  ASSERT_EQ(r.chars.size(), 2u);
  EXPECT_EQ(r.chars[0].size, 18);  // the deepest size kept (eight levels)
  EXPECT_EQ(r.chars[1].size, 20);  // every closing counted
}

TEST_F(RichTextSizeTest, WithoutRichTextTheTagIsText) {
  TextSettings s = Rich(20);
  s.richText = false;
  LayoutText("<size=40>a", s, r);
  ASSERT_EQ(r.chars.size(), 10u);
  for (const LaidOutChar& ch : r.chars) EXPECT_EQ(ch.size, 20);
}

TEST_F(RichTextSizeTest, TheTallestRunSetsTheLineAndBaselinesAlign) {
  const LineMetrics small = Lines(20), big = Lines(40);
  const float belowSmall = small.lineHeight - small.ascender, belowBig = big.lineHeight - big.ascender;
  LayoutText("ab<size=40>c</size>", Rich(20), r);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_FLOAT_EQ(r.lines[0].baseline, -big.ascender);
  for (const LaidOutChar& ch : r.chars) EXPECT_FLOAT_EQ(ch.baseline, -big.ascender);
  EXPECT_FLOAT_EQ(r.height, big.ascender + std::max(belowSmall, belowBig));
  EXPECT_FLOAT_EQ(r.chars[2].x, Width({{U"ab", 20}}));

  // A tall run on the second line pushes that line's baseline down by its own ascender; the
  // first line keeps the text's size. The line spacing scales the distance between baselines.
  TextSettings s = Rich(20);
  s.lineSpacing = 1.5f;
  LayoutText("a\nb<size=40>c</size>\nd", s, r);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_FLOAT_EQ(r.lines[0].baseline, -small.ascender);
  const float second = -small.ascender - (belowSmall + big.ascender) * 1.5f;
  EXPECT_FLOAT_EQ(r.lines[1].baseline, second);
  const float third = second - (std::max(belowSmall, belowBig) + small.ascender) * 1.5f;
  EXPECT_FLOAT_EQ(r.lines[2].baseline, third);
  EXPECT_FLOAT_EQ(r.height, belowSmall - third);
  EXPECT_FLOAT_EQ(r.lines[2].bottom, r.height);

  // One size throughout is the plain line height x spacing, as before.
  LayoutText("a\nb\nc", s, r);
  EXPECT_FLOAT_EQ(r.height, small.lineHeight + 2 * small.lineHeight * 1.5f);
}

TEST_F(RichTextSizeTest, EmptyLinesTakeTheSizeInForceThere) {
  LayoutText("a\n<size=40>\n</size>b", Rich(20), r);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1].charCount, 0u);
  EXPECT_FLOAT_EQ(r.lines[1].ascender, Lines(40).ascender);
  LayoutText("a<size=40>\n", Rich(20), r);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_FLOAT_EQ(r.lines[1].ascender, Lines(40).ascender);
}

TEST_F(RichTextSizeTest, ALargerRunMovesTheWrappingPoint) {
  const float wrap = Width({{U"aaa bbb", 20}}) + 1;
  LayoutText("aaa bbb ccc", Rich(20, wrap), r);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.chars[r.lines[1].firstChar].c, U'c');
  LayoutText("aaa <size=40>bbb</size> ccc", Rich(20, wrap), r);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.chars[r.lines[1].firstChar].c, U'b');
  EXPECT_FLOAT_EQ(r.lines[1].width, Width({{U"bbb", 40}}));
  EXPECT_FLOAT_EQ(r.lines[1].ascender, Lines(40).ascender);
  EXPECT_FLOAT_EQ(r.lines[2].ascender, Lines(20).ascender);
  // A smaller run lets more onto the line.
  LayoutText("aaa <size=10>bbb ccc</size>", Rich(20, wrap), r);
  EXPECT_EQ(r.lines.size(), 1u);
}

TEST_F(RichTextSizeTest, SpritesInARunAreThatRunsEmSquare) {
  SpriteSetRef sprites{"icons", {"coin"}, nullptr};
  TextSettings s = Rich(20);
  s.sprites = &sprites;
  LayoutText("<size=40><sprite=0></size>", s, r);
  ASSERT_EQ(r.chars.size(), 1u);
  EXPECT_EQ(r.chars[0].sprite, 0);
  EXPECT_FLOAT_EQ(r.chars[0].glyph.advance, 40);
  EXPECT_FLOAT_EQ(r.chars[0].glyph.bearingY, 40 + Lines(40).descender);
}

TEST_F(RichTextSizeTest, AbsurdSizesStayWithinTheFontCache) {
  // Every size a script could write costs at most the font's bounded cache.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<size=" + std::to_string(i * 97 % 5000) + ">x</size>";
  LayoutText(text, Rich(20), r);
  EXPECT_EQ(r.chars.size(), 2000u);
  EXPECT_LE(latin->cachedGlyphCount(), Font::kMaxCachedGlyphs);
  for (const LaidOutChar& ch : r.chars) {
    EXPECT_GE(ch.size, 1);
    EXPECT_LE(ch.size, Font::kMaxPixelSize);
  }
}

// The components built on the layout.
class RichTextSizeComponentTest : public RichTextSizeTest {
 protected:
  gorse::test::EngineHarness h;
};

TEST_F(RichTextSizeComponentTest, LegacyTextPreferredSizesCountSizedRuns) {
  SceneObject* o = h.engine().CreateUIObject("label");
  o->rectTransform()->SetSize({1000, 200});
  Text* t = o->AddComponent<Text>();
  t->font = latin;
  t->fontSize = 20;
  t->text = "ab<size=40>c</size>";
  EXPECT_FLOAT_EQ(t->preferredWidth(), Width({{U"ab", 20}, {U"c", 40}}));
  const LineMetrics big = Lines(40), small = Lines(20);
  EXPECT_FLOAT_EQ(t->preferredHeight(), big.ascender + std::max(big.lineHeight - big.ascender, small.lineHeight - small.ascender));
  EXPECT_GT(t->preferredHeight(), small.lineHeight);

  // Best fit counts the tall run too: a box one 20 px line high cannot hold a 40 px run at any
  // size, so the minimum is drawn; without the run the maximum fits.
  o->rectTransform()->SetSize({1000, small.lineHeight});
  t->resizeTextForBestFit = true;
  t->resizeTextMinSize = 8;
  t->resizeTextMaxSize = 20;
  t->text = "ab";
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 20);
  t->text = "ab<size=40>c</size>";
  EXPECT_EQ(t->fontSizeUsedForBestFit(), 8);
}

TEST_F(RichTextSizeComponentTest, TextMeshQuadsAndPointSizesFollowTheRun) {
  auto font = std::make_shared<TextMeshFont>();
  font->name = "DejaVuSans SDF";
  font->font = latin;
  SceneObject* o = h.engine().CreateUIObject("label");
  o->rectTransform()->SetSize({400, 100});
  auto* t = o->AddComponent<TextMeshUI>();
  t->SetFont(font);
  t->SetFontSize(20);
  t->SetText("ab<size=40>c</size>");
  const auto& chars = t->characters();
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_FLOAT_EQ(chars[0].pointSize, 20);
  EXPECT_FLOAT_EQ(chars[2].pointSize, 40);
  const GlyphMetrics c40 = latin->Glyph('c', 40);
  EXPECT_FLOAT_EQ(chars[2].topRight.y - chars[2].bottomRight.y, c40.height);
  EXPECT_FLOAT_EQ(chars[2].topRight.x - chars[2].topLeft.x, c40.width);
  EXPECT_FLOAT_EQ(chars[0].baseLine, chars[2].baseLine);
  EXPECT_FLOAT_EQ(chars[0].baseLine, 50 - Lines(40).ascender);
  EXPECT_FLOAT_EQ(t->preferredWidth(), Width({{U"ab", 20}, {U"c", 40}}));
}

TEST_F(RichTextSizeComponentTest, ScreenshotsDrawSizedRunsAtTheirSize) {
  gorse::test::TextShot shot(h, {200, 100});
  Text* t = shot.Label(latin, 15, {0, 0}, {200, 100});
  // Two bars of the same letter: the second, at four times the size, is four times as tall in
  // ink, and starts where the first one's advance ends.
  t->text = "l<size=60>l</size>";
  ASSERT_TRUE(shot.Render());
  const int split = static_cast<int>(latin->Glyph('l', 15).advance);
  EXPECT_NEAR(shot.lit(0, split, 0, 100).rows(), latin->Glyph('l', 15).height, 2);
  EXPECT_NEAR(shot.lit(split, 200, 0, 100).rows(), latin->Glyph('l', 60).height, 2);
}

}  // namespace
