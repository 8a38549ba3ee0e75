// The four blend forms, pixel by pixel against source-over blending computed here: the base
// copied (scaled) into the target, overlays drawn from the top-left at their own size or
// stretched, the empty and absent inputs, and no render target left active.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Texture.h"
#include "view/TextureBlender.h"

namespace {

using namespace engine;
using view::TextureBlender;

struct CapturedLog {
  std::string text;
  ScopedLogListener listener{[this](const LogMessage& m) { text += std::string(m.text) + "\n"; }};
};

std::shared_ptr<Texture2D> Solid(int w, int h, Color32 c) {
  auto t = Texture2D::Create(w, h);
  t->Fill(c);
  t->Apply();
  return t;
}

// Distinct pixels, so a shifted or flipped copy shows.
std::shared_ptr<Texture2D> Pattern(int w, int h) {
  auto t = Texture2D::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, {uint8_t(x * 20 + 5), uint8_t(y * 20 + 5), uint8_t(100 + x + y), 255});
  t->Apply();
  return t;
}

// Straight-alpha source-over, in floats, as an independent statement of the blend.
Color32 Over(Color32 dst, Color32 src) {
  float sa = src.a / 255.f, da = dst.a / 255.f;
  float oa = sa + da * (1 - sa);
  auto ch = [&](int s, int d) { return oa > 0 ? (s / 255.f * sa + d / 255.f * da * (1 - sa)) / oa : 0.f; };
  auto b = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  return {b(ch(src.r, dst.r)), b(ch(src.g, dst.g)), b(ch(src.b, dst.b)), b(oa)};
}

void ExpectNear(Color32 got, Color32 want, const std::string& where) {
  auto d = [](int a, int b) { return std::abs(a - b); };
  EXPECT_LE(std::max({d(got.r, want.r), d(got.g, want.g), d(got.b, want.b), d(got.a, want.a)}), 1)
      << where << ": got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a) << " wanted " << int(want.r)
      << "," << int(want.g) << "," << int(want.b) << "," << int(want.a);
}

Color32 At(const Texture& t, int x, int y) { return t.pixels()[size_t(y) * t.width() + x]; }

struct BlendTest : testing::Test {
  CapturedLog log;
  void TearDown() override { EXPECT_EQ(RenderTexture::active(), nullptr) << "a blend left a target active"; }
};

TEST_F(BlendTest, SourceAndOverlayIntoANewTexture) {
  auto src = Pattern(8, 8);
  auto dest = Solid(4, 2, {0, 0, 255, 128});
  auto rt = TextureBlender::BlendTexture(src.get(), dest.get());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->width(), 8);
  EXPECT_EQ(rt->height(), 8);
  EXPECT_EQ(rt->depth(), 0);
  // The overlay sits at the top-left (rows are stored bottom first: the top rows are 6 and 7).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool under = x < 4 && y >= 6;
      Color32 base = src->GetPixel32(x, y);
      ExpectNear(At(*rt, x, y), under ? Over(base, {0, 0, 255, 128}) : base, std::to_string(x) + "," + std::to_string(y));
    }
}

TEST_F(BlendTest, SourceScaledIntoAGivenTextureAndTheOverlayScaledWithIt) {
  auto rt = RenderTexture::Create(16, 16);
  auto src = Solid(8, 8, {200, 10, 10, 255});
  auto dest = Solid(4, 4, {10, 200, 10, 255});
  RenderTexture::SetActive(rt.get());  // whatever was active, none is afterwards
  auto out = TextureBlender::BlendTexture(rt, src.get(), dest.get());
  EXPECT_EQ(out, rt) << "drawn into the texture given";
  // The projection has src's size: the 4x4 overlay covers a quarter of each side... of 8, so the
  // top-left 8x8 pixels of the 16x16 target.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      Color32 want = x < 8 && y >= 8 ? Color32{10, 200, 10, 255} : Color32{200, 10, 10, 255};
      ExpectNear(At(*rt, x, y), want, std::to_string(x) + "," + std::to_string(y));
    }
  // Without an overlay only the copy happens.
  auto plain = TextureBlender::BlendTexture(rt, dest.get(), nullptr);
  ExpectNear(At(*plain, 15, 0), {10, 200, 10, 255}, "plain copy");
}

TEST_F(BlendTest, MainTextureWithLayersStretchedOverIt) {
  auto main = Pattern(6, 6);
  auto eyes = Texture2D::Create(6, 6);  // a layer with holes: only its middle rows have ink
  for (int x = 0; x < 6; ++x) eyes->SetPixel32(x, 3, {255, 255, 0, 200});
  eyes->Apply();
  auto tint = Solid(2, 2, {0, 0, 0, 64});  // smaller than the main texture: stretched over all of it
  const Texture* layers[] = {eyes.get(), tint.get()};
  auto rt = TextureBlender::BlendTexture(nullptr, main.get(), layers);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->width(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      Color32 want = main->GetPixel32(x, y);
      if (y == 3) want = Over(want, {255, 255, 0, 200});
      want = Over(want, {0, 0, 0, 64});
      ExpectNear(At(*rt, x, y), want, std::to_string(x) + "," + std::to_string(y));
    }
  // Drawn again into the same texture: the base first, so layers never pile up.
  auto again = TextureBlender::BlendTexture(rt, main.get(), layers);
  EXPECT_EQ(again, rt);
  ExpectNear(At(*rt, 0, 0), Over(main->GetPixel32(0, 0), {0, 0, 0, 64}), "redrawn");
}

TEST_F(BlendTest, MainFormWithoutAMainTextureReturnsTheTextureUndrawn) {
  auto rt = RenderTexture::Create(4, 4);
  rt->Clear({1, 2, 3, 4});
  auto layer = Solid(4, 4, {255, 0, 0, 255});
  const Texture* layers[] = {layer.get()};
  EXPECT_EQ(TextureBlender::BlendTexture(rt, nullptr, layers), rt);
  EXPECT_EQ(At(*rt, 2, 2), (Color32{1, 2, 3, 4}));
  // Absent texture: made at the first layer's size, and still not drawn.
  auto made = TextureBlender::BlendTexture(nullptr, nullptr, layers);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->width(), 4);
  EXPECT_EQ(At(*made, 0, 0), (Color32{0, 0, 0, 0}));
}

TEST_F(BlendTest, MainFormTakesItsSizeFromTheMainTextureWhenTheListIsEmpty) {
  auto main = Solid(5, 3, {9, 9, 9, 255});
  auto rt = TextureBlender::BlendTexture(nullptr, main.get(), TextureBlender::Textures{});
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->width(), 5);
  EXPECT_EQ(rt->height(), 3);
  EXPECT_EQ(At(*rt, 4, 2), (Color32{9, 9, 9, 255}));
  // Nothing to take a size from: logged, nothing made.
  EXPECT_EQ(TextureBlender::BlendTexture(nullptr, nullptr, TextureBlender::Textures{}), nullptr);
  EXPECT_THAT(log.text, testing::HasSubstr("no texture, main texture or layer to take a size from"));
}

TEST_F(BlendTest, ListFormFirstTextureIsTheBaseOthersAtTheirOwnSize) {
  auto base = Pattern(8, 4);
  auto badge = Solid(2, 2, {255, 255, 255, 255});
  auto veil = Solid(8, 4, {255, 0, 0, 51});
  const Texture* list[] = {base.get(), badge.get(), veil.get()};
  auto rt = TextureBlender::BlendTexture(nullptr, list);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->width(), 8);
  EXPECT_EQ(rt->height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      Color32 want = base->GetPixel32(x, y);
      if (x < 2 && y >= 2) want = {255, 255, 255, 255};
      want = Over(want, {255, 0, 0, 51});
      ExpectNear(At(*rt, x, y), want, std::to_string(x) + "," + std::to_string(y));
    }
}

TEST_F(BlendTest, ListFormWithNothingToDraw) {
  auto rt = RenderTexture::Create(3, 3);
  rt->Clear({7, 7, 7, 7});
  EXPECT_EQ(TextureBlender::BlendTexture(rt, TextureBlender::Textures{}), rt);
  EXPECT_EQ(At(*rt, 1, 1), (Color32{7, 7, 7, 7})) << "unchanged";
  EXPECT_EQ(TextureBlender::BlendTexture(nullptr, TextureBlender::Textures{}), nullptr);
  EXPECT_THAT(log.text, testing::HasSubstr("no texture and no first texture to take a size from"));
  const Texture* holes[] = {nullptr, nullptr};
  EXPECT_EQ(TextureBlender::BlendTexture(rt, holes), rt);
  EXPECT_THAT(log.text, testing::HasSubstr("the first texture is missing"));
}

TEST_F(BlendTest, MissingSourceAndTexturesAboveTheCapsAreRefused) {
  EXPECT_EQ(TextureBlender::BlendTexture(nullptr, nullptr), nullptr);
  EXPECT_THAT(log.text, testing::HasSubstr("no source texture"));
  auto big = Solid(64, 64, {1, 1, 1, 255});
  TextureCaps saved = DefaultTextureCaps();
  DefaultTextureCaps().maxDimension = 32;  // as if the texture were far too large to copy
  auto rt = TextureBlender::BlendTexture(big.get(), nullptr);
  DefaultTextureCaps() = saved;
  EXPECT_EQ(rt, nullptr);
  const Texture* list[] = {big.get()};
  DefaultTextureCaps().maxDimension = 32;
  EXPECT_EQ(TextureBlender::BlendTexture(nullptr, list), nullptr);
  EXPECT_EQ(TextureBlender::BlendTexture(nullptr, big.get(), list), nullptr);
  DefaultTextureCaps() = saved;
}

}  // namespace
