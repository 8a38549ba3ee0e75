// The CPU pipeline: blits through material passes (the blur against a reference computed here),
// temporaries by property id, globals, pass ordering, immediate draws in a pixel projection and
// the triangle rasteriser; missing shaders, passes and targets are logged and skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Blit.h"
#include "platform/engine/ImmediateDraw.h"
#include "platform/engine/Log.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/UIMesh.h"

namespace {

using namespace engine;

// Renders into small textures in memory and compares the pixels with values worked out in the
// tests. Pattern supplies the input images, ReferenceBlur a plain version of the blur, and the log
// capture shows that refused work was reported. The later tests run whole frames: a feature
// enqueues a pass, the pass records commands, and the context executes them. Shader globals
// outlive a test, so the frame test clears them before and after. A capture has to be created
// before the work it watches, and its text is declared before the listener that appends to it.
struct CapturedLog {
  std::string text;
  ScopedLogListener listener{[this](const LogMessage& m) { text += std::string(m.text) + "\n"; }};
};

// Each colour channel follows its own formula, so mixed-up axes, channels or offsets change the
// result. For example, (1, 0) has red 37 while (0, 1) has red 11.
std::shared_ptr<RenderTexture> Pattern(int w, int h) {
  auto t = RenderTexture::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t->SetPixelDirect(x, y, {uint8_t((x * 37 + y * 11) % 256), uint8_t((x * x + y) % 256), uint8_t(x * y % 256), 255});
  return t;
}

// The blur's definition, in floats: five taps at k * (1 + round(spread)) texels, clamped at
// the edges.
std::vector<float> ReferenceBlur(const Texture& t, bool horizontal, float spread, int channel) {
  int w = t.width(), h = t.height();
  // Rounding makes some spreads equal: 0 gives step 1, both 0.6 and 1.2 give step 2, and 3 gives
  // step 4.
  int step = 1 + int(std::lround(spread));
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    // Widening y first keeps the index arithmetic in size_t.
    const Color32 c = t.pixels()[size_t(y) * w + x];
    return float(channel == 0 ? c.r : channel == 1 ? c.g : c.b);
  };
  std::vector<float> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      // k + 2 turns the offsets -2..2 into weight indexes 0..4. With step 2 the taps lie at -4,
      // -2, 0, 2 and 4 texels. The weights are the engine's own, so the comparison tests where and
      // how it samples, not the weights themselves.
      for (int k = -2; k <= 2; ++k) sum += kBlurWeights[k + 2] * (horizontal ? at(x + k * step, y) : at(x, y + k * step));
      out[size_t(y) * w + x] = sum;
    }
  return out;
}

TEST(RenderPipeline, BlurPassesMatchTheReference) {
  // Unequal, odd sizes expose a swapped width and height.
  auto src = Pattern(37, 23);
  for (float spread : {0.f, 0.6f, 1.2f, 3.f})
    for (bool horizontal : {true, false}) {
      auto dst = RenderTexture::Create(37, 23);
      BlurPass(*src, *dst, horizontal, spread);
      for (int ch = 0; ch < 3; ++ch) {
        auto ref = ReferenceBlur(*src, horizontal, spread, ch);
        float worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
          Color32 c = dst->pixels()[i];
          worst = std::max(worst, std::fabs(ref[i] - float(ch == 0 ? c.r : ch == 1 ? c.g : c.b)));
        }
        // Rounding to 8 bits can cost up to 0.5; the extra 0.01 allows for float error.
        EXPECT_LE(worst, 0.51f) << "spread " << spread << (horizontal ? " horizontal" : " vertical") << " channel " << ch;
      }
    }
}

// The doubled copy (the blur's copy back to the camera target) runs in integers; it must agree
// with bilinear sampling of the source, edges clamped, to within one step.
TEST(RenderPipeline, DoublingACopyMatchesBilinearSampling) {
  // At 1x1 each sample is clamped at the edges; the other sizes add odd, uneven and larger images.
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {17, 9}, {64, 32}}) {
    auto src = Pattern(w, h);
    auto dst = RenderTexture::Create(2 * w, 2 * h);
    CopyResample(*src, *dst);
    int worst = 0;
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        // Samples at the centre of the target pixel. For w = 2 and x = 0, u is 0.5 / 4 = 0.125, a
        // quarter texel in and left of the first texel's centre, so the edge clamp applies.
        Color32 want = ToColor32(src->Sample((x + 0.5f) / float(2 * w), (y + 0.5f) / float(2 * h)));
        Color32 got = dst->pixels()[size_t(y) * 2 * w + x];
        for (auto [a, b] : {std::pair{want.r, got.r}, {want.g, got.g}, {want.b, got.b}, {want.a, got.a}})
          worst = std::max(worst, std::abs(int(a) - int(b)));
      }
    EXPECT_LE(worst, 1) << w << "x" << h;
  }
}

TEST(RenderPipeline, BlitsRunMaterialPassesAndRefuseMissingOnes) {
  CapturedLog log;
  auto blur = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"), "blur");
  ASSERT_TRUE(blur->shader());
  EXPECT_EQ(blur->passCount(), 2);
  auto src = Pattern(16, 16);
  auto a = RenderTexture::Create(16, 16), b = RenderTexture::Create(16, 16), both = RenderTexture::Create(16, 16);
  // A global set once here, so the two separate blits and the combined one use the same blur size.
  Shader::SetGlobalFloat("_BlurSize", 0);
  Blit(*src, *a, blur.get(), 0);
  Blit(*a, *b, blur.get(), 1);
  Blit(*src, *both, blur.get(), -1);  // every pass in order
  EXPECT_EQ(std::vector<Color32>(b->pixels().begin(), b->pixels().end()),
            std::vector<Color32>(both->pixels().begin(), both->pixels().end()));

  auto before = std::vector<Color32>(a->pixels().begin(), a->pixels().end());
  // Passes are numbered from 0, so 1 is the last one. The target has to keep its earlier pixels.
  Blit(*src, *a, blur.get(), 5);
  EXPECT_THAT(log.text, testing::HasSubstr("shader \"Hidden/GaussianBlur\" has no pass 5 (it has 2): nothing drawn"));
  EXPECT_EQ(std::vector<Color32>(a->pixels().begin(), a->pixels().end()), before);

  EXPECT_EQ(Shader::Find("No/Such"), nullptr);
  EXPECT_THAT(log.text, testing::HasSubstr("shader \"No/Such\" not found"));
  Material lost(nullptr, "lost");
  Blit(*src, *a, &lost, 0);
  // Repeats the call so that a second message would show up in the log. Without a shader the blit
  // falls back to a plain copy.
  Blit(*src, *a, &lost, 0);
  EXPECT_EQ(std::vector<Color32>(a->pixels().begin(), a->pixels().end()),
            std::vector<Color32>(src->pixels().begin(), src->pixels().end()));
  // The first and last occurrence are at the same position, so the message was not written twice.
  EXPECT_EQ(log.text.find("material \"lost\" has no shader"), log.text.rfind("material \"lost\" has no shader"));  // once

  // Halving averages 2x2 blocks.
  auto half = RenderTexture::Create(8, 8);
  Blit(*src, *half);
  const Color32* s = src->pixels().data();
  // The source is 16 wide, so s[16] and s[17] are the row next to s[0] and s[1]. Adding 2 rounds
  // to nearest: (0 + 37 + 11 + 48 + 2) / 4 = 24.
  EXPECT_EQ(half->pixels()[0].r, (s[0].r + s[1].r + s[16].r + s[17].r + 2) / 4);
}

// A feature whose pass blurs the camera image into two temporaries and publishes the result,
// the way a post-process blur records its frame.
struct BlurFeature : ScriptableRendererFeature {
  struct Pass : ScriptableRenderPass {
    std::shared_ptr<Material> material = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
    // The ids are looked up once and then name the temporaries in each frame.
    int id1 = Shader::PropertyToID("tmpBlurRT1"), id2 = Shader::PropertyToID("tmpBlurRT2");
    RenderTargetIdentifier source;
    std::vector<float> sizes;
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& d) override {
      // Half the camera's size: 108x192 gives 54x96.
      cmd.GetTemporaryRT(id1, d.width / 2, d.height / 2, 0, FilterMode::Bilinear);
      cmd.GetTemporaryRT(id2, d.width / 2, d.height / 2, 0, FilterMode::Bilinear);
    }
    void Execute(ScriptableRenderContext& context, RenderingData&) override {
      CommandBuffer* cmd = CommandBufferPool::Get("GaussianBlur");
      // This only records the command; drawing happens when the context executes the buffer.
      cmd->Blit(source, id1, material);
      RenderTargetIdentifier t1 = id1, t2 = id2;
      // Each round blurs from t1 into t2 with pass 0, swaps, and blurs back with pass 1, so the
      // result ends up in the target that t2 names.
      for (int i = 0; i < 3; ++i) {
        cmd->SetGlobalFloat("_BlurSize", 0.6f * i);
        cmd->Blit(t1, t2, material, 0);
        std::swap(t1, t2);
        cmd->Blit(t1, t2, material, 1);
        // Swapping again prepares the next round. After the last round it is left out, so t2 still
        // names the finished image; one more swap would publish the half-done one.
        if (i < 2) std::swap(t1, t2);
      }
      cmd->SetGlobalTexture("_blurTexture", t2);
      context.ExecuteCommandBuffer(*cmd);
      // Released after execution, because the pool may hand the buffer to another user.
      CommandBufferPool::Release(cmd);
      // Read after the buffer has run, so it sees the last recorded size, 0.6 * 2 = 1.2.
      sizes.push_back(Shader::GetGlobalFloat("_BlurSize"));
    }
  };
  // The renderer is given a pointer to this member, so the feature has to outlive the frame.
  Pass pass;
  std::vector<std::string>* order = nullptr;
  void Create() override { pass.renderPassEvent = RenderPassEvent::AfterRenderingTransparents; }
  void AddRenderPasses(ScriptableRenderer& r, RenderingData&) override {
    // Taken afresh for each frame, since the camera target is an argument of Render.
    pass.source = r.cameraColorTarget();
    r.EnqueuePass(&pass);
  }
};

TEST(RenderPipeline, AFrameAllocatesTemporariesByIdPublishesGlobalsAndReleasesEverything) {
  Shader::ClearGlobals();
  RenderPipeline pipeline;
  auto feature = std::make_shared<BlurFeature>();
  pipeline.AddFeature(feature);
  auto camera = Pattern(108, 192);
  pipeline.Render(nullptr, camera);
  auto result = Shader::GetGlobalTexture("_blurTexture");
  // The shared pointer keeps the published texture usable although the frame's temporaries have
  // been released.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->width(), 54);
  EXPECT_EQ(result->height(), 96);
  EXPECT_EQ(pipeline.context().temporaryCount(), 0u);
  // Three rounds of two blits plus the first copy down: 3 * 2 + 1 = 7.
  EXPECT_EQ(pipeline.context().blitCount(), 7u);  // one copy down, six blur copies
  EXPECT_FLOAT_EQ(feature->pass.sizes.back(), 1.2f);
  // The next frame reuses the freed targets instead of allocating new ones.
  uint64_t made = RenderTexture::createdCount();
  pipeline.Render(nullptr, camera);
  EXPECT_EQ(RenderTexture::createdCount(), made);
  Shader::ClearGlobals();
}

TEST(RenderPipeline, PassesRunInEventOrderAndBadCommandsAreSkipped) {
  CapturedLog log;
  std::vector<int> ran;
  struct Recorder : ScriptableRenderPass {
    std::vector<int>* ran;
    int tag;
    void Execute(ScriptableRenderContext& context, RenderingData&) override {
      ran->push_back(tag);
      CommandBuffer cmd("bad");
      // The source id was never allocated. The command is skipped, and the ones after it in the
      // same buffer still run.
      cmd.Blit(Shader::PropertyToID("neverAllocated"), RenderTargetIdentifier::CameraTarget());
      cmd.GetTemporaryRT(Shader::PropertyToID("tiny"), 0, -4);  // clamped to 1x1
      cmd.GetTemporaryRT(Shader::PropertyToID("huge"), 100000, 100000);
      context.ExecuteCommandBuffer(cmd);
      // Temporaries stay resolvable after the buffer has run, until the frame ends.
      EXPECT_TRUE(context.Resolve(Shader::PropertyToID("tiny")));
      EXPECT_FALSE(context.Resolve(Shader::PropertyToID("huge")));
    }
  };
  struct Feature : ScriptableRendererFeature {
    Recorder late, early;
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer& r, RenderingData&) override {
      // Enqueued in the wrong order on purpose, so the order 1, 2 can come only from
      // renderPassEvent.
      r.EnqueuePass(&late);
      r.EnqueuePass(&early);
    }
  };
  auto f = std::make_shared<Feature>();
  f->late.ran = &ran, f->late.tag = 2, f->late.renderPassEvent = RenderPassEvent::AfterRendering;
  f->early.ran = &ran, f->early.tag = 1, f->early.renderPassEvent = RenderPassEvent::BeforeRendering;
  RenderPipeline pipeline;
  pipeline.AddFeature(f);
  pipeline.Render(nullptr, RenderTexture::Create(4, 4));
  EXPECT_THAT(ran, testing::ElementsAre(1, 2));
  EXPECT_THAT(log.text, testing::HasSubstr("command buffer \"bad\": blit from a missing target, skipped"));
  EXPECT_THAT(log.text, testing::HasSubstr("render texture \"huge\" refused"));
  // The pass did not release "tiny" itself; the end of the frame did.
  EXPECT_EQ(pipeline.context().temporaryCount(), 0u);
  pipeline.Render(nullptr, nullptr);
  EXPECT_THAT(log.text, testing::HasSubstr("no camera target, frame skipped"));
}

TEST(RenderPipeline, DrawTextureInAPixelProjectionFromTheTopLeft) {
  auto target = RenderTexture::Create(8, 4);
  auto red = Texture2D::Create(1, 1);
  red->Fill({255, 0, 0, 255});
  red->Apply();
  // DrawTexture takes no target argument and draws into the active one, so this has to come first.
  RenderTexture::SetActive(target.get());
  // Saves the projection, so that PopMatrix brings back the unit rectangle checked below.
  GL::PushMatrix();
  GL::LoadPixelMatrix(0, 8, 4, 0);  // origin top-left, y down
  Graphics::DrawTexture({0, 0, 2, 1}, red.get());
  GL::PopMatrix();
  RenderTexture::SetActive(nullptr);
  EXPECT_EQ(GL::projection(), (Rect{0, 0, 1, 1}));
  int count = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      bool lit = target->pixels()[size_t(y) * 8 + x].r == 255;
      count += lit;
      EXPECT_EQ(lit, x < 2 && y == 3) << x << "," << y;  // the top row is y = 3
    }
  EXPECT_EQ(count, 2);
  // This rectangle covers the whole target, so pixel 0, which the first draw left black, would
  // turn red if anything were drawn.
  Graphics::DrawTexture({0, 0, 8, 4}, red.get());  // no active target: nothing
  EXPECT_EQ(target->pixels()[0].r, 0);
}

TEST(RenderPipeline, TrianglesCoverEachPixelOnceAndBlend) {
  auto target = RenderTexture::Create(10, 10);
  target->Clear({0, 0, 255, 255});
  VertexHelper vh;
  UIVertex q[4];
  Vector3 corners[4] = {{2, 2, 0}, {2, 8, 0}, {8, 8, 0}, {8, 2, 0}};
  for (int i = 0; i < 4; ++i) q[i].position = corners[i], q[i].color = {255, 0, 0, 128};
  vh.AddUIVertexQuad(q);
  // The quad has four vertices, so index 9 is out of range and the triangle must not enter the
  // stream.
  EXPECT_FALSE(vh.AddTriangle(0, 1, 9));
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  ASSERT_EQ(stream.size(), 6u);
  auto white = Texture2D::Create(1, 1);
  white->Fill({255, 255, 255, 255});
  white->Apply();
  stream.push_back(stream[0]);  // a partial triangle is ignored
  UIVertex nan;
  nan.position = {std::nanf(""), 0, 0};
  // The stream now has 10 vertices: the quad's six, a third triangle made of the stray vertex and
  // two NaN ones, and a last vertex without a triangle. Neither remainder may colour a pixel.
  stream.insert(stream.end(), {nan, nan, nan});
  DrawTriangles(*target, stream, white.get());
  int covered = 0;
  for (auto c : target->pixels())
    if (c.r > 0) {
      ++covered;
      // Alpha 128 over blue gives red 128 and blue 127. A pixel drawn twice would reach a red of
      // about 192.
      EXPECT_NEAR(c.r, 128, 1);  // blended once: the diagonal is not drawn twice
      EXPECT_NEAR(c.b, 127, 1);
    }
  // The quad spans 2 to 8 on both axes, so it covers 6 * 6 pixel centres, from 2.5 to 7.5.
  EXPECT_EQ(covered, 36);
}

TEST(RenderPipeline, TheOutlineShaderDrawsAroundInk) {
  auto tex = Texture2D::Create(8, 8);
  // The 4x4 block of ink leaves a margin of two texels: one for the outline and one that has to
  // stay empty.
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) tex->SetPixel32(x, y, {255, 0, 0, 255});
  tex->Apply();
  // Point sampling keeps the ink's edge sharp; bilinear filtering could mix neighbouring texels.
  tex->filterMode = FilterMode::Point;
  auto shader = Shader::Find("UI/Outline");
  ASSERT_TRUE(shader);
  Material m(shader);
  m.SetColor("_OutlineColor", {0, 1, 0, 1});
  m.SetFloat("_OutlineWidth", 1);
  auto target = RenderTexture::Create(8, 8);
  VertexHelper vh;
  UIVertex q[4];
  Vector3 corners[4] = {{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}};
  Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // The quad and its texture coordinates map texels to target pixels one to one, so the checks
  // below can use texel positions.
  for (int i = 0; i < 4; ++i) q[i].position = corners[i], q[i].uv0 = uvs[i];
  vh.AddUIVertexQuad(q);
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  DrawTriangles(*target, stream, tex.get(), &m);
  auto at = [&](int x, int y) { return target->pixels()[size_t(y) * 8 + x]; };
  EXPECT_EQ(at(3, 3), (Color32{255, 0, 0, 255}));  // the ink itself
  EXPECT_EQ(at(1, 3), (Color32{0, 255, 0, 255}));  // one texel beside it: outline
  EXPECT_EQ(at(0, 0).a, 0);                        // far from any ink: nothing
  m.SetFloat("_OutlineWidth", 0);
  // Without this the outline from the first draw would still be in the target.
  target->Clear({});
  DrawTriangles(*target, stream, tex.get(), &m);
  EXPECT_EQ(at(1, 3).a, 0);  // no width, no outline
}

}  // namespace
