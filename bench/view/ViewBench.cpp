// Presentation costs against the plain work underneath, measured alternately in one run (so a
// drifting machine load skews neither side): the post-process blur feature (three passes,
// down-sample 2) on a 1080x1920 camera image through the pipeline against a plain copy of the
// same target; a face composite of three layers through TextureBlender against a bare loop
// copying the base and blending each layer's pixels with the same source-over; culling 10 000 spheres per frame against a bare loop doing the same
// plane tests into a plain array.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "platform/engine/Blit.h"
#include "platform/engine/Camera.h"
#include "platform/engine/CullingGroup.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/UIMesh.h"
#include "view/GaussianBlur.h"
#include "view/TextureBlender.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

double PerIteration(Clock::duration d, const benchmark::State& s) {
  return std::chrono::duration<double, std::nano>(d).count() / double(s.iterations());
}

std::shared_ptr<RenderTexture> CameraImage() {
  auto t = RenderTexture::Create(1080, 1920);
  std::mt19937 rng(7);
  for (auto& p : t->mutablePixels()) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
  return t;
}

void BM_BlurVsCopy(benchmark::State& state) {
  auto camera = CameraImage();
  auto copy = RenderTexture::Create(1080, 1920);
  RenderPipeline pipeline;
  auto blur = std::make_shared<view::GaussianBlur>();  // the initial settings: 3 passes, spread 0.6, down-sample 2
  blur->settings.blurMaterial = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
  pipeline.AddFeature(blur);
  pipeline.Render(nullptr, camera);  // warm: temporaries and scratch exist
  Clock::duration blurPart{}, copyPart{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    pipeline.Render(nullptr, camera);
    auto t1 = Clock::now();
    Blit(*camera, *copy);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(copy->pixels().data());
    blurPart += t1 - t0;
    copyPart += t2 - t1;
  }
  double b = PerIteration(blurPart, state), c = PerIteration(copyPart, state);
  state.counters["blur_ms"] = b / 1e6;
  state.counters["copy_ms"] = c / 1e6;
  state.counters["ratio"] = c > 0 ? b / c : 0;
}
BENCHMARK(BM_BlurVsCopy)->Unit(benchmark::kMillisecond);

// One blur pass at the work targets' size, for reading where a frame's time goes.
void BM_OneBlurPass(benchmark::State& state) {
  auto src = RenderTexture::Create(540, 960), dst = RenderTexture::Create(540, 960);
  bool horizontal = state.range(0) != 0;
  for (auto _ : state) {
    BlurPass(*src, *dst, horizontal, 1.2f);
    benchmark::DoNotOptimize(dst->pixels().data());
  }
}
BENCHMARK(BM_OneBlurPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::shared_ptr<Texture2D> Layer(int side, uint32_t seed, bool holes) {
  auto t = Texture2D::Create(side, side);
  std::mt19937 rng(seed);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t a = holes ? uint8_t(rng() % 3 == 0 ? 0 : rng()) : 255;
      t->SetPixel32(x, y, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a});
    }
  t->Apply();
  return t;
}

// A 512x512 face with three layers of its own size, as a character's composite is redrawn.
void BM_BlendVsBareLoop(benchmark::State& state) {
  constexpr int kSide = 512;
  auto base = Layer(kSide, 1, false);
  std::vector<std::shared_ptr<Texture2D>> layers{Layer(kSide, 2, true), Layer(kSide, 3, true), Layer(kSide, 4, true)};
  std::vector<const Texture*> overlay;
  for (auto& l : layers) overlay.push_back(l.get());
  auto composite = RenderTexture::Create(kSide, kSide);
  auto bare = RenderTexture::Create(kSide, kSide);
  Clock::duration blendPart{}, barePart{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    view::TextureBlender::BlendTexture(composite, base.get(), overlay);
    auto t1 = Clock::now();
    auto out = bare->mutablePixels();
    std::copy(base->pixels().begin(), base->pixels().end(), out.begin());
    for (const Texture* l : overlay) {
      const Color32* in = l->pixels().data();
      for (size_t i = 0; i < out.size(); ++i) out[i] = BlendOver(out[i], ToColor(in[i]));
    }
    benchmark::DoNotOptimize(out.data());
    auto t2 = Clock::now();
    blendPart += t1 - t0;
    barePart += t2 - t1;
  }
  double b = PerIteration(blendPart, state), c = PerIteration(barePart, state);
  state.counters["blend_ms"] = b / 1e6;
  state.counters["bare_ms"] = c / 1e6;
  state.counters["ratio"] = c > 0 ? b / c : 0;
}
BENCHMARK(BM_BlendVsBareLoop)->Unit(benchmark::kMillisecond);

void BM_CullVsBareLoop(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  Engine engine;
  engine.SetScreenSize({1080, 1920});
  SceneObject* camObj = engine.CreateObject("Main Camera");
  Camera* cam = camObj->AddComponent<Camera>();
  camObj->transform()->SetPosition({0, 0, -50});
  constexpr int kSpheres = 10000;
  auto spheres = std::make_shared<std::vector<BoundingSphere>>(kSpheres);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-100, 100);
  for (auto& s : *spheres) s = {{pos(rng), pos(rng), pos(rng)}, 1.5f};
  CullingGroup group;
  group.SetTargetCamera(cam);
  group.SetBoundingSpheres(spheres);
  int64_t changes = 0;
  group.onStateChanged = [&](const CullingGroupEvent&) { ++changes; };
  std::vector<uint8_t> bare(kSpheres);
  Clock::duration groupPart{}, barePart{};
  int frame = 0;
  for (auto _ : state) {
    // The camera pans, so every frame some spheres come into view and others leave.
    camObj->transform()->SetPosition({std::sin(float(frame++) * 0.05f) * 20, 0, -50});
    auto t0 = Clock::now();
    group.Evaluate();
    auto t1 = Clock::now();
    ViewVolume v = ViewVolume::FromCamera(*cam);
    const BoundingSphere* s = spheres->data();
    for (int i = 0; i < kSpheres; ++i) bare[size_t(i)] = v.Intersects(s[i].position, s[i].radius);
    benchmark::DoNotOptimize(bare.data());
    auto t2 = Clock::now();
    groupPart += t1 - t0;
    barePart += t2 - t1;
  }
  double g = PerIteration(groupPart, state), b = PerIteration(barePart, state);
  state.counters["cull_us_per_frame"] = g / 1e3;
  state.counters["bare_us_per_frame"] = b / 1e3;
  state.counters["ratio"] = b > 0 ? g / b : 0;
  state.counters["changes_per_frame"] = double(changes) / double(state.iterations());
}
BENCHMARK(BM_CullVsBareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
