// Textures keep what is written to them, round-trip through PNG (checked against stb_image as an
// independent codec), refuse bad sizes and bytes before allocating, and make sprites only from
// rectangles inside them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Png.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Texture.h"

namespace {

using engine::Color32;
using engine::Texture2D;

// These tests write known pixels and read them back by another route: the applied pixel array, a
// PNG codec, sampling or a sprite. Bytes views a string as the span the decoder takes, without
// copying, so the string must outlive the view. CapturedLog collects log lines for the tests that
// expect a message, and Gradient makes a texture whose colours depend on position, so a flipped or
// shifted copy shows up. In a pixel array, row 0 is the bottom row and (x, y) sits at y * width +
// x.
std::span<const std::byte> Bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

// The listener captures this, so an instance must stay where it was built. lines is declared first
// so that it exists before the listener starts and outlives it.
struct CapturedLog {
  std::vector<std::string> lines;
  engine::ScopedLogListener listener{[this](const engine::LogMessage& m) { lines.emplace_back(m.text); }};
  std::string all() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }
};

// Red grows by 10 per column and green by 20 per row; at 7x5 they reach 60 and 80, well short of
// wrapping at 256. Alpha varies too, so a codec that drops it is noticed. The result is already
// applied.
std::shared_ptr<Texture2D> Gradient(int w, int h) {
  auto t = Texture2D::Create(w, h, "gradient");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, {uint8_t(x * 10), uint8_t(y * 20), uint8_t(x + y), uint8_t(255 - x)});
  t->Apply();
  return t;
}

TEST(Texture, WritesAreStagedUntilApply) {
  auto t = Texture2D::Create(4, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetPixel32(1, 2), (Color32{}));
  EXPECT_TRUE(t->SetPixel32(1, 2, {1, 2, 3, 4}));
  EXPECT_FALSE(t->SetPixel32(4, 0, {1, 1, 1, 1}));
  EXPECT_FALSE(t->SetPixel32(-1, 0, {1, 1, 1, 1}));
  EXPECT_EQ(t->GetPixel32(1, 2), (Color32{1, 2, 3, 4}));
  // Index 2 * 4 + 1 = 9 is row 2, column 1 of a texture 4 wide. GetPixel32 sees the staged write
  // at once, while pixels() changes only with Apply.
  EXPECT_EQ(t->pixels()[2 * 4 + 1], (Color32{}));  // not drawn yet
  t->Apply();
  EXPECT_EQ(t->pixels()[2 * 4 + 1], (Color32{1, 2, 3, 4}));
  EXPECT_EQ(t->GetPixel32(9, 9), (Color32{}));

  std::vector<Color32> block;
  // Columns 3 and 4 are asked for, but the last one is 3.
  EXPECT_FALSE(t->GetPixels32(3, 0, 2, 1, block));  // leaves the texture
  EXPECT_TRUE(t->GetPixels32(1, 2, 2, 1, block));
  EXPECT_THAT(block, testing::ElementsAre(Color32{1, 2, 3, 4}, Color32{}));
  // block holds the two pixels read above, and a 2x2 area needs four.
  EXPECT_FALSE(t->SetPixels32(0, 0, 2, 2, block));  // count does not match
}

TEST(Texture, PngRoundTripMatchesAnIndependentDecoder) {
  auto t = Gradient(7, 5);
  std::string png = t->EncodeToPNG();
  ASSERT_FALSE(png.empty());
  int w = 0, h = 0, n = 0;
  // The final 4 asks stb_image for RGBA whatever the file holds, which is why the loop below steps
  // four bytes per pixel.
  unsigned char* ref = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &n, 4);
  ASSERT_TRUE(ref);
  ASSERT_EQ(w, 7);
  ASSERT_EQ(h, 5);
  // PNG's first row is the top one; the texture's row 0 is the bottom one.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With h = 5 and w = 7, texture pixel (2, 0) is in PNG row 4, at byte (4 * 7 + 2) * 4 = 120.
      const unsigned char* p = ref + ((h - 1 - y) * w + x) * 4;
      ASSERT_EQ((Color32{p[0], p[1], p[2], p[3]}), t->GetPixel32(x, y)) << x << "," << y;
    }
  stbi_image_free(ref);

  auto back = Texture2D::FromPng(Bytes(png), "back");
  ASSERT_TRUE(back);
  // pixels() is read without calling Apply on back, so FromPng has to return a texture that is
  // already applied.
  EXPECT_EQ(std::vector<Color32>(back->pixels().begin(), back->pixels().end()),
            std::vector<Color32>(t->pixels().begin(), t->pixels().end()));
}

TEST(Texture, DecodesPngsWrittenByAnotherEncoder) {
  // An RGB (no alpha) file from stb_image_write: alpha becomes opaque.
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};  // 2x2, top row first
  std::string png;
  // The writer may hand over its output in several pieces, so the callback appends. The 6 is the
  // row stride: two pixels of three bytes.
  stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                         &png, 2, 2, 3, rgb, 6);
  auto t = Texture2D::FromPng(Bytes(png));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetPixel32(0, 1), (Color32{255, 0, 0, 255}));  // top-left
  EXPECT_EQ(t->GetPixel32(1, 0), (Color32{9, 9, 9, 255}));    // bottom-right
}

TEST(Texture, BadSizesAndBytesAreRefusedAndLogged) {
  CapturedLog log;
  EXPECT_FALSE(Texture2D::Create(0, 4));
  EXPECT_FALSE(Texture2D::Create(-3, 4));
  // Only the side limit can catch this one, as 9000 pixels in all is few. The next size is the
  // reverse: both sides fit under 8192 and only their product is too large.
  EXPECT_FALSE(Texture2D::Create(9000, 1));
  EXPECT_FALSE(Texture2D::Create(8000, 8000));  // 64 M pixels: above the pixel cap
  EXPECT_THAT(log.all(), testing::HasSubstr("is not positive"));
  EXPECT_THAT(log.all(), testing::HasSubstr("has a side above 8192"));

  struct Case {
    std::string bytes;
    const char* why;
  };
  std::string good = Gradient(3, 3)->EncodeToPNG();
  // The last entry is the 8-byte PNG signature alone: it passes the signature check and must fail
  // afterwards.
  std::vector<Case> cases = {
      {"", "bad signature"},
      {"not a png at all", "bad signature"},
      {good.substr(0, good.size() / 2), "unreadable PNG"},
      {good.substr(0, 8), "unreadable PNG"},
  };
  // A header that claims 100000 x 100000 pixels (with a valid CRC): refused from the header,
  // before any pixel buffer exists.
  std::string huge = good;
  // In a PNG the width is at byte 16 and the height at byte 20, both big-endian; 100000 is
  // 0x000186A0, hence the bytes 0, 1, 0x86, 0xA0.
  for (int at : {16, 20}) huge[at] = 0, huge[at + 1] = 1, huge[at + 2] = char(0x86), huge[at + 3] = char(0xA0);
  // The header's CRC covers the chunk type and its 13 data bytes: 17 bytes from offset 12. It is
  // stored right after them, at 29, high byte first. Without this update the case would fail as
  // unreadable and never reach the size check.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = char(crc >> (24 - 8 * i));
  cases.push_back({huge, "PNG of 100000x100000 refused"});
  std::string flipped = good;
  // Byte 16 is the top byte of the width, which now reads 16777219. The error expected is still
  // "unreadable PNG" and not a refused size, so the CRC has to be checked first.
  flipped[16] ^= 1;  // the header's CRC no longer matches
  cases.push_back({flipped, "unreadable PNG"});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Texture2D::FromPng(Bytes(c.bytes), "bad", &error));
    EXPECT_THAT(error, testing::HasSubstr(c.why));
  }

  // The same 3x3 file that decodes under the default caps is refused once a side may be at most 2.
  engine::TextureCaps small;
  small.maxDimension = 2;
  std::string error;
  EXPECT_FALSE(engine::DecodePng(Bytes(good), small, &error));
  EXPECT_THAT(error, testing::HasSubstr("PNG of 3x3 refused"));
  auto t = Gradient(2, 2);
  EXPECT_FALSE(t->LoadImage(Bytes(std::string("junk"))));
  EXPECT_EQ(t->width(), 2);  // unchanged
}

TEST(Texture, SamplingIsBilinearAndClampsAtEdges) {
  auto t = Texture2D::Create(2, 1);
  t->SetPixel32(0, 0, {0, 0, 0, 255});
  t->SetPixel32(1, 0, {255, 255, 255, 255});
  t->Apply();
  // The two texel centres lie at u = 0.25 and 0.75, so 0.5 is halfway between black and white. At
  // u = 0 clamping gives pure black, where wrapping round would mix in half of the white texel.
  EXPECT_NEAR(t->Sample(0.5f, 0.5f).r, 0.5f, 1e-5);
  EXPECT_NEAR(t->Sample(0.0f, 0.5f).r, 0.0f, 1e-5);
  EXPECT_NEAR(t->Sample(1.0f, 0.5f).r, 1.0f, 1e-5);
  t->filterMode = engine::FilterMode::Point;
  // 0.3 * 2 = 0.6 falls in texel 0, so Point gives exactly 0; bilinear would give about 0.1.
  EXPECT_EQ(t->Sample(0.3f, 0.5f).r, 0.f);
  // Both texels have alpha 255, so an alpha of 0 shows that a NaN coordinate yields a transparent
  // colour and not some texel.
  EXPECT_EQ(t->Sample(std::nanf(""), 0.5f).a, 0.f);
}

TEST(Texture, RenderTexturesClampTinySizesAndRelease) {
  CapturedLog log;
  auto rt = engine::RenderTexture::Create(0, -5);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->width(), 1);
  EXPECT_EQ(rt->height(), 1);
  EXPECT_THAT(log.all(), testing::HasSubstr("sides below 1 become 1"));
  // Sizes that are too small are raised to 1, but one that is too large is refused.
  EXPECT_FALSE(engine::RenderTexture::Create(100000, 2));
  // The active target is held as a raw pointer, so Release has to clear it as well as drop the
  // pixels.
  engine::RenderTexture::SetActive(rt.get());
  rt->Release();
  EXPECT_EQ(engine::RenderTexture::active(), nullptr);
  EXPECT_TRUE(rt->pixels().empty());
  rt->Release();  // twice is fine
}

TEST(Sprite, TakesRectanglesInsideItsTextureOnly) {
  CapturedLog log;
  auto t = Gradient(8, 4);
  auto s = engine::Sprite::Create(t, {2, 1, 4, 2}, {0.25f, 0.5f}, 100, "icon");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 4);
  // The pivot is passed as a fraction and stored in pixels: 0.25 * 4 = 1 and 0.5 * 2 = 1. At 100
  // pixels per unit the bounds start at -1 / 100 = -0.01 and measure 0.04 by 0.02.
  EXPECT_EQ(s->pivot, (engine::Vector2{1, 1}));
  EXPECT_EQ(s->normalizedPivot(), (engine::Vector2{0.25f, 0.5f}));
  EXPECT_EQ(s->bounds(), (engine::Rect{-0.01f, -0.01f, 0.04f, 0.02f}));
  // In turn: the right edge at 6 + 4 = 10 passes 8, the width is zero, x is negative, and the top
  // edge at 3 + 2 = 5 passes 4.
  for (engine::Rect r : {engine::Rect{6, 0, 4, 2}, engine::Rect{0, 0, 0, 2}, engine::Rect{-1, 0, 2, 2}, engine::Rect{0, 3, 1, 2}})
    EXPECT_FALSE(engine::Sprite::Create(t, r)) << r.x << "," << r.y;
  EXPECT_FALSE(engine::Sprite::Create(nullptr, {0, 0, 1, 1}));
  EXPECT_THAT(log.all(), testing::HasSubstr("leaves its 8x4 texture"));
}

TEST(Sprite, SpriteSetsLookUpCharactersAndGlyphs) {
  engine::SpriteAsset set;
  set.glyphTable = {{0, {2, 2, 10, 10}, {}, 1}, {1, {14, 2, 8, 8}, {}, 1}};
  set.characterTable = {{"fire", 0, 1}, {"water", 1, 0.5f}};
  EXPECT_EQ(set.CharacterIndexByName("fire"), -1);  // lookups not built yet
  set.UpdateLookupTables();
  EXPECT_EQ(set.CharacterIndexByName("water"), 1);
  // Index 0 is a real entry, so a missing name gives -1, and a missing glyph gives a null pointer.
  EXPECT_EQ(set.CharacterIndexByName("earth"), -1);
  ASSERT_TRUE(set.GlyphByIndex(1));
  EXPECT_EQ(set.GlyphByIndex(1)->glyphRect.x, 14);
  EXPECT_EQ(set.GlyphByIndex(7), nullptr);
}

}  // namespace
