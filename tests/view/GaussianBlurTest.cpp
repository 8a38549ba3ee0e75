// The post-process blur feature in the pipeline: work-target sizes, the pass sequence and its
// "_BlurSize" values, the published or copied-back result against a blur computed here with
// plain loops, and the inputs that must not divide by zero, allocate without bound or crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Blit.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/RenderPipeline.h"
#include "view/GaussianBlur.h"

namespace {

using namespace engine;
using view::GaussianBlur;

// Collects what is logged while it is alive: each message's text, one per line, and a count of
// those at Error level. The listener holds a pointer to this object, so a copy or move would leave
// it writing to the old one.
struct CapturedLog {
  std::string text;
  int errors = 0;
  // Declared last so that text and errors exist before a message can arrive, and are still there
  // when the listener is destroyed.
  ScopedLogListener listener{[this](const LogMessage& m) {
    text += std::string(m.text) + "\n";
    if (m.level == LogLevel::Error) ++errors;
  }};
};

// One blit as a recording shader saw it.
struct Seen {
  // The index of the shader pass: 0 is the horizontal blur, 1 the vertical.
  int pass;
  float blurSize;
  int srcW, srcH, dstW, dstH;
};

// A two-pass shader that draws nothing and remembers what it was asked to do.
std::shared_ptr<Material> RecordingMaterial(std::vector<Seen>& seen) {
  auto record = [&seen](int pass) {
    return [&seen, pass](const Texture& s, RenderTexture& d, const Material*) {
      // "_BlurSize" is read at the moment of the draw, which shows the value each pass really ran
      // with rather than the one left at the end of the frame.
      seen.push_back({pass, Shader::GetGlobalFloat("_BlurSize"), s.width(), s.height(), d.width(), d.height()});
    };
  };
  auto shader = std::make_shared<Shader>("Test/RecordingBlur", std::vector<ShaderPass>{{"H", record(0), nullptr}, {"V", record(1), nullptr}});
  return std::make_shared<Material>(shader, "recording");
}

// A repeatable test picture: the same size gives the same pixels, so a second call can stand in
// for an untouched original. Red and green treat x and y differently, which makes swapped axes
// show up. Pixel 3,2 is red 101, green 15, blue 6.
std::shared_ptr<RenderTexture> Pattern(int w, int h) {
  auto t = RenderTexture::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t->SetPixelDirect(x, y, {uint8_t((x * 29 + y * 7) % 256), uint8_t((x * x + 3 * y) % 256), uint8_t((x * y) % 256), 255});
  return t;
}

// The expected picture, from the definitions alone: a 2x2 box average for the halving, then
// five binomial taps 1 4 6 4 1 (/16, rounded) at k * (1 + round(spread)) texels, edges clamped.
using Image = std::vector<Color32>;
struct Ref {
  int w, h;
  Image px;
};

// Integer division drops an odd last row or column, and a side of 1 would give an empty picture,
// so callers pass even sizes.
Ref Halve(const Texture& t) {
  Ref r{t.width() / 2, t.height() / 2, {}};
  r.px.resize(size_t(r.w) * r.h);
  auto at = [&](int x, int y) { return t.pixels()[size_t(y) * t.width() + x]; };
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      Color32 a = at(2 * x, 2 * y), b = at(2 * x + 1, 2 * y), c = at(2 * x, 2 * y + 1), d = at(2 * x + 1, 2 * y + 1);
      // Adding 2 before dividing by 4 rounds to nearest: 1, 2, 2, 2 sum to 7, and 9 / 4 gives 2
      // where plain division would give 1.
      auto avg = [](int p, int q, int s, int u) { return uint8_t((p + q + s + u + 2) / 4); };
      r.px[size_t(y) * r.w + x] = {avg(a.r, b.r, c.r, d.r), avg(a.g, b.g, c.g, d.g), avg(a.b, b.b, c.b, d.b), avg(a.a, b.a, c.a, d.a)};
    }
  return r;
}

// One direction of the separable blur; a full blur is a horizontal call whose result is fed to a
// vertical one. It reads from in and writes to a new picture, so no tap sees a pixel already
// blurred.
Ref Blur(const Ref& in, bool horizontal, float spread) {
  static const int weights[5] = {1, 4, 6, 4, 1};
  // Taps sit on whole texels: spread 0 gives step 1, 0.6 and 1.2 both give 2, and 1.5 rounds away
  // from zero to give 3.
  int step = 1 + int(std::lround(spread));
  Ref out{in.w, in.h, Image(in.px.size())};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      int sum[4] = {0, 0, 0, 0};
      for (int k = -2; k <= 2; ++k) {
        // Taps outside the picture repeat the edge pixel. At x 0 with step 2 the taps -4 and -2
        // both read column 0, which then carries 11 of the 16 parts.
        int sx = horizontal ? std::clamp(x + k * step, 0, in.w - 1) : x;
        int sy = horizontal ? y : std::clamp(y + k * step, 0, in.h - 1);
        Color32 c = in.px[size_t(sy) * in.w + sx];
        sum[0] += weights[k + 2] * c.r, sum[1] += weights[k + 2] * c.g, sum[2] += weights[k + 2] * c.b, sum[3] += weights[k + 2] * c.a;
      }
      // The weights add up to 16, so a flat colour comes out unchanged and the largest sum, 16 *
      // 255 + 8, still divides to 255 and fits a byte.
      out.px[size_t(y) * in.w + x] = {uint8_t((sum[0] + 8) / 16), uint8_t((sum[1] + 8) / 16), uint8_t((sum[2] + 8) / 16),
                                       uint8_t((sum[3] + 8) / 16)};
    }
  return out;
}

// The whole pass with the initial settings: the first copy runs both passes at whatever
// "_BlurSize" the previous frame left, then iteration i runs pass 0 and pass 1 at 0.6 i.
Ref ExpectedBlur(const Texture& camera, float leftOverBlurSize, int passes, float spread) {
  // Halving is built in, so this reference only fits a down-sample of 2; the test with down-sample
  // 1 builds its own.
  Ref r = Halve(camera);
  r = Blur(Blur(r, true, leftOverBlurSize), false, leftOverBlurSize);
  for (int i = 0; i < passes; ++i) r = Blur(Blur(r, true, spread * float(i)), false, spread * float(i));
  return r;
}

void ExpectSame(const Texture& actual, const Ref& expected) {
  // The sizes must agree before the loop, which indexes the actual pixels by the expected count. A
  // failed assertion here leaves this helper but not the test that called it.
  ASSERT_EQ(actual.width(), expected.w);
  ASSERT_EQ(actual.height(), expected.h);
  int wrong = 0;
  // The count goes up only for a differing pixel, and just the first three are printed, so a
  // wholly wrong picture doesn't flood the output.
  for (size_t i = 0; i < expected.px.size(); ++i)
    if (!(actual.pixels()[i] == expected.px[i]) && ++wrong <= 3)
      ADD_FAILURE() << "pixel " << i % size_t(expected.w) << "," << i / size_t(expected.w) << ": got "
                    << int(actual.pixels()[i].r) << " wanted " << int(expected.px[i].r);
  EXPECT_EQ(wrong, 0);
}

struct BlurTest : testing::Test {
  CapturedLog log;
  RenderPipeline pipeline;
  std::shared_ptr<GaussianBlur> blur = std::make_shared<GaussianBlur>();
  // Shader globals outlive a single test, and a left-over "_BlurSize" changes the first copy of
  // the next frame, so they are cleared on both sides of each test.
  void SetUp() override { Shader::ClearGlobals(); }
  void TearDown() override { Shader::ClearGlobals(); }
  // Called after a test has filled in the settings, because the feature already acts on them when
  // it is added: the down-sample warning is logged then.
  void Add() { pipeline.AddFeature(blur); }
};

TEST_F(BlurTest, InitialSettingsOnAPhoneSizedCamera) {
  std::vector<Seen> seen;
  blur->settings.blurMaterial = RecordingMaterial(seen);
  Add();
  const auto& p = *blur->pass();
  EXPECT_EQ(p.profilerTag, "GaussianBlur");
  EXPECT_EQ(p.renderPassEvent, RenderPassEvent::AfterRenderingTransparents);
  EXPECT_EQ(p.passes, 3);
  EXPECT_FLOAT_EQ(p.blurSpread, 0.6f);
  EXPECT_EQ(p.downsample, 2);
  EXPECT_FALSE(p.copyToFramebuffer);
  EXPECT_EQ(p.targetName, "_blurTexture");

  auto camera = RenderTexture::Create(1080, 1920);
  size_t before = pipeline.context().blitCount();
  pipeline.Render(nullptr, camera);
  // One first copy plus 3 iterations of 2 copies make 7 blits, but the first blit runs both shader
  // passes, so the recorder sees 8 draws.
  EXPECT_EQ(pipeline.context().blitCount() - before, 7u) << "the first copy and six blur copies";
  // The first copy runs both passes (no pass named), from the camera into a work target.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].srcW, 1080);
  EXPECT_EQ(seen[0].dstW, 540);
  EXPECT_EQ(seen[0].dstH, 960);
  const float sizes[3] = {0, 0.6f, 1.2f};
  for (int i = 0; i < 3; ++i) {
    // Records 0 and 1 belong to the first copy, so iteration i sits at 2 + 2i and 3 + 2i; the last
    // one, i = 2, is records 6 and 7.
    const Seen& h = seen[size_t(2 + 2 * i)];
    const Seen& v = seen[size_t(3 + 2 * i)];
    EXPECT_EQ(h.pass, 0);
    EXPECT_EQ(v.pass, 1);
    EXPECT_FLOAT_EQ(h.blurSize, sizes[i]);
    EXPECT_FLOAT_EQ(v.blurSize, sizes[i]);
    EXPECT_EQ(h.srcW, 540);
    EXPECT_EQ(v.dstH, 960);
  }
  auto result = Shader::GetGlobalTexture("_blurTexture");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->width(), 540);
  EXPECT_EQ(result->height(), 960);
  EXPECT_EQ(log.errors, 0) << log.text;
}

TEST_F(BlurTest, PublishedBlurMatchesTheReference) {
  blur->settings.blurMaterial = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
  Add();
  auto camera = Pattern(64, 48);
  Shader::SetGlobalFloat("_BlurSize", 0.6f);  // what an earlier frame would have left
  pipeline.Render(nullptr, camera);
  auto result = Shader::GetGlobalTexture("_blurTexture");
  ASSERT_NE(result, nullptr);
  ExpectSame(*result, ExpectedBlur(*camera, 0.6f, 3, 0.6f));
  // The camera image itself is left alone.
  auto fresh = Pattern(64, 48);
  EXPECT_TRUE(std::equal(camera->pixels().begin(), camera->pixels().end(), fresh->pixels().begin()));
  // The next frame starts from the 1.2 the last iteration left.
  pipeline.Render(nullptr, camera);
  ExpectSame(*Shader::GetGlobalTexture("_blurTexture"), ExpectedBlur(*camera, 1.2f, 3, 0.6f));
}

TEST_F(BlurTest, CopiedBackToTheCameraTarget) {
  blur->settings.blurMaterial = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
  blur->settings.copyToFramebuffer = true;
  blur->settings.downSample = 1;
  blur->settings.blurPasses = 2;
  blur->settings.blurSpread = 1.5f;
  Add();
  auto camera = Pattern(40, 30);
  Shader::SetGlobalFloat("_BlurSize", 0);
  // Down-sample 1: the first copy is a straight copy, then the blur at the current size.
  Ref r{40, 30, Image(camera->pixels().begin(), camera->pixels().end())};
  r = Blur(Blur(r, true, 0), false, 0);
  // The two iterations use spreads 0 and 1.5, which are steps of 1 and 3 texels.
  for (int i = 0; i < 2; ++i) r = Blur(Blur(r, true, 1.5f * float(i)), false, 1.5f * float(i));
  // Rendering overwrites the camera picture here, so the reference had to be computed from its
  // pixels beforehand.
  pipeline.Render(nullptr, camera);
  ExpectSame(*camera, r);
  EXPECT_EQ(Shader::GetGlobalTexture("_blurTexture"), nullptr) << "nothing published";
}

TEST_F(BlurTest, SteadyFramesMakeNoNewTargets) {
  blur->settings.blurMaterial = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
  Add();
  auto camera = Pattern(64, 64);
  pipeline.Render(nullptr, camera);
  // The first frame may create targets; the baseline is taken after it so that only later frames
  // count.
  uint64_t made = RenderTexture::createdCount();
  for (int i = 0; i < 5; ++i) pipeline.Render(nullptr, camera);
  EXPECT_EQ(RenderTexture::createdCount(), made);
  EXPECT_EQ(pipeline.context().temporaryCount(), 0u) << "the pipeline took the work targets back";
}

// Dividing 3 by 4 gives 0, which is raised to 1, and a down-sample of 0 or -3 counts as 1, so a
// side of 100 stays 100.
TEST(BlurWorkSize, DownSampleAndTinyCamerasClampToOnePixel) {
  struct Case {
    int side, downsample, want;
  } cases[] = {{1080, 2, 540}, {1920, 2, 960}, {1, 2, 1}, {3, 4, 1}, {0, 2, 1}, {100, 0, 100}, {100, -3, 100}, {7, 1, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(GaussianBlur::BlurRenderPass::WorkSize(c.side, c.downsample), c.want) << c.side << " / " << c.downsample;
}

TEST_F(BlurTest, ZeroDownSampleAndATinyCameraStillBlur) {
  std::vector<Seen> seen;
  blur->settings.blurMaterial = RecordingMaterial(seen);
  blur->settings.downSample = 0;
  Add();
  EXPECT_THAT(log.text, testing::HasSubstr("down-sample 0 is below 1"));
  auto camera = RenderTexture::Create(10, 6);
  pipeline.Render(nullptr, camera);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].dstW, 10);
  EXPECT_EQ(seen[0].dstH, 6);

  // Both materials record into the same vector, so the earlier frame's draws must go or they would
  // satisfy the checks below. Here the down-sample is the initial 2, and 1 / 2 has to be raised to
  // 1.
  seen.clear();
  auto tiny = std::make_shared<GaussianBlur>();
  tiny->settings.blurMaterial = RecordingMaterial(seen);
  RenderPipeline other;
  other.AddFeature(tiny);
  other.Render(nullptr, RenderTexture::Create(1, 1));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].dstW, 1);
  EXPECT_EQ(seen[0].dstH, 1);
}

// These settings mean "no blur" and are skipped quietly, without an error. NaN has its own case
// because it compares false with everything, so a plain test for spread <= 0 would let it through.
TEST_F(BlurTest, NoPassesOrNoSpreadDrawNothing) {
  struct Case {
    int passes;
    float spread;
  } cases[] = {{0, 0.6f}, {3, 0}, {-2, 0.6f}, {3, std::nanf("")}};
  for (const Case& c : cases) {
    std::vector<Seen> seen;
    auto b = std::make_shared<GaussianBlur>();
    b->settings.blurMaterial = RecordingMaterial(seen);
    b->settings.blurPasses = c.passes;
    b->settings.blurSpread = c.spread;
    RenderPipeline p;
    p.AddFeature(b);
    p.Render(nullptr, RenderTexture::Create(8, 8));
    EXPECT_TRUE(seen.empty()) << c.passes << " passes, spread " << c.spread;
    EXPECT_EQ(p.context().blitCount(), 0u);
  }
  EXPECT_EQ(log.errors, 0) << log.text;
}

// Each of these is a faulty set-up: one error for the whole run of frames, no blits and nothing
// published. Too many passes skips the blur altogether instead of cutting it down to 16.
TEST_F(BlurTest, MissingOrUnfitMaterialsAreLoggedOnceAndSkipped) {
  auto onePass = std::make_shared<Material>(std::make_shared<Shader>("Test/OnePass", std::vector<ShaderPass>{{"only", nullptr, nullptr}}));
  struct Case {
    std::shared_ptr<Material> material;
    int passes;
    const char* why;
  } cases[] = {{nullptr, 3, "it has no blur material"},
               {std::make_shared<Material>(nullptr), 3, "its blur material has no shader"},
               {onePass, 3, "fewer than two passes"},
               {std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur")), 1000000, "more than 16 passes"}};
  for (const Case& c : cases) {
    // A fresh log for each case, opened before the feature is added, so an error counts whether it
    // comes from adding or from rendering.
    CapturedLog local;
    auto b = std::make_shared<GaussianBlur>();
    b->settings.blurMaterial = c.material;
    b->settings.blurPasses = c.passes;
    RenderPipeline p;
    p.AddFeature(b);
    auto camera = Pattern(16, 16);
    // Three frames with one expected error show that the message is not repeated every frame.
    for (int frame = 0; frame < 3; ++frame) p.Render(nullptr, camera);
    EXPECT_EQ(p.context().blitCount(), 0u) << c.why;
    EXPECT_EQ(local.errors, 1) << local.text;
    EXPECT_THAT(local.text, testing::HasSubstr(c.why));
    EXPECT_EQ(Shader::GetGlobalTexture("_blurTexture"), nullptr);
  }
}

}  // namespace
