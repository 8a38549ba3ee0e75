/*
 * Checks the text layout against real font metrics: line breaks, widths, heights, baselines,
 * markup and case changes. Each test builds settings for one of two fonts, lays text out into a
 * shared result and compares it with sums of glyph advances or with the font's line metrics. Lines
 * refer to their characters by index into one array, and the result is reused from call to call,
 * so each layout has to replace the previous one completely.
 */
#include "platform/engine/TextLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    latin = Font::Load(GORSE_TEST_FONT_LATIN);
    cjk = Font::Load(GORSE_TEST_FONT_CJK);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can dereference both
    // fonts.
    ASSERT_TRUE(latin && cjk);
  }
  // The settings keep a bare pointer to the font, so the font has to outlive them. A wrap width of
  // 0 means no wrapping.
  TextSettings Settings(const Font& f, int size, float wrap = 0) {
    TextSettings s;
    s.font = &f;
    s.fontSize = size;
    s.wrapWidth = wrap;
    return s;
  }
  // A plain sum of advances: the layout is expected to add no kerning between pairs of characters.
  float Advance(const Font& f, std::u32string_view chars, int size) {
    float w = 0;
    for (char32_t c : chars) w += f.Glyph(c, size).advance;
    return w;
  }
  std::shared_ptr<Font> latin, cjk;
  TextLayoutResult r;
};

TEST_F(TextLayoutTest, OneLineIsTheSumOfAdvances) {
  LayoutText("Hello", Settings(*latin, 20), r);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_FLOAT_EQ(r.width, Advance(*latin, U"Hello", 20));
  EXPECT_FLOAT_EQ(r.height, latin->Lines(20).lineHeight);
  // Baselines are measured from the top of the text with y pointing up, so they are negative.
  EXPECT_FLOAT_EQ(r.lines[0].baseline, -latin->Lines(20).ascender);
  ASSERT_EQ(r.chars.size(), 5u);
  EXPECT_FLOAT_EQ(r.chars[1].x, latin->Glyph('H', 20).advance);
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndKeepsLongWordsWhole) {
  float helloWidth = Advance(*latin, U"hello", 20);
  // Three quarters of the width of "hello world" holds one word but not two, which puts each word
  // on its own line.
  LayoutText("hello world again", Settings(*latin, 20, Advance(*latin, U"hello world", 20) * 0.75f), r);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_FLOAT_EQ(r.lines[0].width, helloWidth);  // the trailing space does not count
  EXPECT_EQ(r.chars[r.lines[1].firstChar].c, U'w');
  EXPECT_FLOAT_EQ(r.height, latin->Lines(20).lineHeight * 3);

  // One word wider than the box breaks between characters rather than overflowing forever.
  LayoutText("abcdefghij", Settings(*latin, 20, Advance(*latin, U"abc", 20) + 1), r);
  EXPECT_GE(r.lines.size(), 3u);
  uint32_t count = 0;
  for (const LaidOutLine& l : r.lines) {
    EXPECT_LE(l.width, Advance(*latin, U"abc", 20) + 1);
    count += l.charCount;
  }
  // The counts add up to all ten letters, so breaking inside a word drops and repeats nothing.
  EXPECT_EQ(count, 10u);
}

TEST_F(TextLayoutTest, CjkBreaksBetweenAnyTwoCharacters) {
  float one = cjk->Glyph(U'中', 24).advance;
  // Room for two and a half characters takes two per line, so six characters make three lines.
  LayoutText("中文字体测试", Settings(*cjk, 24, one * 2.5f), r);
  ASSERT_EQ(r.lines.size(), 3u);
  for (const LaidOutLine& l : r.lines) EXPECT_EQ(l.charCount, 2u);
}

TEST_F(TextLayoutTest, HardBreaksLineSpacingAndSpacing) {
  TextSettings s = Settings(*latin, 20);
  s.lineSpacing = 1.5f;
  LayoutText("a\nb\n", s, r);
  ASSERT_EQ(r.lines.size(), 3u);  // the final '\n' opens an empty line
  float lh = latin->Lines(20).lineHeight;
  // The spacing scales the distance between baselines and not the first line itself: one line
  // height plus twice 1.5 makes four.
  EXPECT_FLOAT_EQ(r.height, lh + 2 * lh * 1.5f);
  EXPECT_FLOAT_EQ(r.lines[1].baseline - r.lines[0].baseline, -lh * 1.5f);

  s = Settings(*latin, 20);
  s.characterSpacing = 3;
  s.wordSpacing = 10;
  LayoutText("a b", s, r);
  // Character spacing goes between characters and not after the last, so three characters get it
  // twice; the one blank adds the word spacing: 6 + 10 = 16 extra.
  EXPECT_FLOAT_EQ(r.width, Advance(*latin, U"a b", 20) + 3 * 2 + 10);
}

TEST_F(TextLayoutTest, RichTextTagsAreMarkupNotText) {
  TextSettings s = Settings(*latin, 20);
  s.richText = true;
  LayoutText("<b>A</b><color=#FF0000>B</color><size=30>C</size><nope>", s, r);
  std::u32string got;
  for (auto& c : r.chars) got += c.c;
  // Known tags vanish from the characters, while an unknown one such as <nope> stays as text.
  EXPECT_EQ(got, U"ABC<nope>");
  EXPECT_EQ(r.chars[0].style, FontStyle::Bold);
  EXPECT_EQ(r.chars[1].color, (Color{1, 0, 0, 1}));
  // The closing tag restores the default white for what follows.
  EXPECT_EQ(r.chars[2].color, (Color{1, 1, 1, 1}));
  // Without rich text the tags are characters.
  s.richText = false;
  LayoutText("<b>A</b>", s, r);
  EXPECT_EQ(r.chars.size(), 8u);
}

TEST_F(TextLayoutTest, CaseChangesAndEmptyInput) {
  TextSettings s = Settings(*latin, 20);
  s.textCase = TextCase::Upper;
  LayoutText("abc", s, r);
  EXPECT_EQ(r.chars[0].c, U'A');
  // Empty text has no lines at all, whereas a final line break opens one. The result still held
  // "ABC", so this also shows that old content is cleared.
  LayoutText("", s, r);
  EXPECT_EQ(r.height, 0);
  EXPECT_TRUE(r.lines.empty());
  s.font = nullptr;
  LayoutText("abc", s, r);
  EXPECT_TRUE(r.chars.empty());
}

TEST_F(TextLayoutTest, RelayoutReusesItsBuffers) {
  TextSettings s = Settings(*latin, 20, 100);
  LayoutText("some text that wraps over a few lines", s, r);
  const LaidOutChar* chars = r.chars.data();
  const LaidOutLine* lines = r.lines.data();
  LayoutText("some text that wraps over a few lines", s, r);
  // Equal addresses mean that neither array was reallocated, so laying out the same text again
  // reuses the storage it already has.
  EXPECT_EQ(r.chars.data(), chars);
  EXPECT_EQ(r.lines.data(), lines);
}

}  // namespace
