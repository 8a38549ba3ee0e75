/*
 * Tests font loading, metrics, glyph caching and UTF-8 decoding against real font files. Expected
 * advances and line metrics are worked out from the font's design units, so a scaling error shows
 * up as a number. Loading the same file again yields the same face, so tests can meet glyphs
 * cached earlier and compare counts with a previous value or an upper bound. Refused input must
 * give a null font and an error that names the reason.
 */
#include "platform/engine/Font.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

using engine::Font;
using engine::FontStyle;

TEST(FontTest, LoadsSystemFontsWithTheirMetrics) {
  std::string error;
  auto latin = Font::Load(GORSE_TEST_FONT_LATIN, 0, &error);
  ASSERT_TRUE(latin) << error;
  EXPECT_EQ(latin->name(), "DejaVuSans");
  EXPECT_EQ(latin->familyName(), "DejaVu Sans");
  auto cjk = Font::Load(GORSE_TEST_FONT_CJK, 0, &error);
  ASSERT_TRUE(cjk) << error;
  EXPECT_EQ(cjk->name(), "wqy-microhei");

  // DejaVu Sans: 2048 units per em, ascender 1901, descender -483, 'M' advances 1767 units;
  // at 1000 px a unit is 1000/2048 px (line metrics round outwards to whole pixels).
  const double unit = 1000 / 2048.0;
  engine::LineMetrics lines = latin->Lines(1000);
  // 1901 units come to about 928.2 px and 483 units to about 235.8 px. Rounding outwards moves
  // each by less than 1 px, which the tolerance of 1.5 covers.
  EXPECT_NEAR(lines.ascender, 1901 * unit, 1.5);
  EXPECT_NEAR(lines.descender, -483 * unit, 1.5);
  EXPECT_NEAR(lines.lineHeight, lines.ascender - lines.descender, 2);
  engine::GlyphMetrics m = latin->Glyph('M', 1000);
  EXPECT_TRUE(m.present);
  // 1767 units come to about 862.8 px; the advance is not rounded to whole pixels, so the
  // tolerance can be tight.
  EXPECT_NEAR(m.advance, 1767 * unit, 0.1);
  // Sizes past the maximum are measured at the maximum.
  EXPECT_EQ(latin->Glyph('M', 5000).advance, m.advance);
  // Metrics scale with the size (no hinting).
  EXPECT_NEAR(latin->Glyph('M', 20).advance, 1767 * 20 / 2048.0, 0.1);

  // The same character separates the two faces: one has it, the other must report it as absent,
  // both here and in its glyph metrics.
  EXPECT_TRUE(cjk->HasCharacter(U'中'));
  EXPECT_FALSE(latin->HasCharacter(U'中'));
  // A CJK ideograph is about one em wide.
  EXPECT_NEAR(cjk->Glyph(U'中', 32).advance, 32, 1.5);
  EXPECT_FALSE(latin->Glyph(U'中', 32).present);
}

TEST(FontTest, SameFileIsOneCachedFace) {
  auto a = Font::Load(GORSE_TEST_FONT_LATIN);
  auto b = Font::Load(GORSE_TEST_FONT_LATIN);
  EXPECT_EQ(a.get(), b.get());
  // Compared with the earlier count, not with zero, because a shared face may already hold glyphs.
  // The two equal requests below must add a single entry.
  size_t before = a->cachedGlyphCount();
  a->Glyph('Q', 17);
  a->Glyph('Q', 17);
  EXPECT_EQ(a->cachedGlyphCount(), before + 1);
}

TEST(FontTest, SynthesisedBoldIsWiderThanRegular) {
  auto latin = Font::Load(GORSE_TEST_FONT_LATIN);
  auto bold = Font::Load(GORSE_TEST_FONT_LATIN_BOLD);
  ASSERT_TRUE(latin && bold);
  float regular = latin->Glyph('a', 40).advance;
  EXPECT_GT(latin->Glyph('a', 40, FontStyle::Bold).advance, regular);
  // The face that is bold itself is measured as it is.
  EXPECT_EQ(bold->Glyph('a', 40, FontStyle::Bold).advance, bold->Glyph('a', 40).advance);
}

TEST(FontTest, BadFontFilesAreRefusedWithTheReason) {
  gorse::test::TempDir dir;
  {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before any load. Opening the second one without writing is enough to create an
    // empty file.
    std::ofstream(dir / "garbage.ttf") << "this is not a font at all";
    std::ofstream(dir / "empty.ttf");
  }
  // A directory counts as "not found". Face index 7 lies past the faces in the file and fails on
  // opening, while -1 has a message of its own.
  struct Case {
    std::string path;
    int face;
    std::string fragment;
  } cases[] = {
      {(dir / "missing.ttf").string(), 0, "not found"},
      {dir.path().string(), 0, "not found"},
      {(dir / "garbage.ttf").string(), 0, "could not be opened"},
      {(dir / "empty.ttf").string(), 0, "is empty"},
      {GORSE_TEST_FONT_LATIN, 7, "could not be opened"},
      {GORSE_TEST_FONT_LATIN, -1, "negative"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Font::Load(c.path, c.face, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.path << ": " << error;
  }
  std::string error;
  EXPECT_EQ(Font::FromMemory("bytes", {1, 2, 3, 4}, 0, &error), nullptr);
  // Memory has no path, so the error quotes the name passed in.
  EXPECT_NE(error.find("\"bytes\""), std::string::npos) << error;
}

TEST(FontTest, GlyphCacheIsBounded) {
  auto font = Font::Load(GORSE_TEST_FONT_CJK);
  ASSERT_TRUE(font);
  // Every size a script could ask for, over a range of ideographs.
  for (int size = 1; size <= 300; ++size)
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) font->Glyph(c, size);
  // The loops ask for 300 sizes of 300 characters, 90,000 different glyphs. The check allows 128
  // entries above the constant.
  EXPECT_LE(font->cachedGlyphCount(), Font::kMaxCachedGlyphs + 128);
}

TEST(FontTest, DecodesUtf8AndReplacesInvalidBytes) {
  // C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9. In the invalid cases each byte becomes its own
  // U+FFFD, so the three surrogate bytes give three.
  struct Case {
    std::string bytes;
    std::u32string want;
  } cases[] = {
      {"A\xC3\xA9", U"A\u00E9"},
      {"\xE4\xB8\xAD", U"\u4E2D"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE4\xB8", U"\uFFFD\uFFFD"},          // cut short
      {"\xFF", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u32string got;
    // DecodeUtf8 moves pos forward itself. It must consume at least one byte even on invalid
    // input, or this loop would not end.
    for (size_t pos = 0; pos < c.bytes.size();) got += engine::DecodeUtf8(c.bytes, pos);
    EXPECT_EQ(got, c.want) << c.bytes;
  }
}

}  // namespace
