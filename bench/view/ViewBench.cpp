// Presentation costs against the plain work underneath, measured alternately in one run (so a
// drifting machine load skews neither side): a three-pass separable blur of a 1080x1920 camera
// image through the pipeline (down-sample 2, as the post-process blur runs it) against a plain
// copy of the same target; culling 10 000 spheres per frame against a bare loop doing the same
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

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

double PerIteration(Clock::duration d, const benchmark::State& s) {
  return std::chrono::duration<double, std::nano>(d).count() / double(s.iterations());
}

struct BlurFeature : ScriptableRendererFeature {
  struct Pass : ScriptableRenderPass {
    std::shared_ptr<Material> material = std::make_shared<Material>(Shader::Find("Hidden/GaussianBlur"));
    int id1 = Shader::PropertyToID("tmpBlurRT1"), id2 = Shader::PropertyToID("tmpBlurRT2");
    RenderTargetIdentifier source;
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& d) override {
      cmd.GetTemporaryRT(id1, d.width / 2, d.height / 2, 0, FilterMode::Bilinear);
      cmd.GetTemporaryRT(id2, d.width / 2, d.height / 2, 0, FilterMode::Bilinear);
    }
    void Execute(ScriptableRenderContext& context, RenderingData&) override {
      CommandBuffer* cmd = CommandBufferPool::Get("GaussianBlur");
      cmd->Blit(source, id1, material);
      RenderTargetIdentifier t1 = id1, t2 = id2;
      for (int i = 0; i < 3; ++i) {
        cmd->SetGlobalFloat("_BlurSize", 0.6f * float(i));
        cmd->Blit(t1, t2, material, 0);
        std::swap(t1, t2);
        cmd->Blit(t1, t2, material, 1);
        if (i < 2) std::swap(t1, t2);
      }
      cmd->SetGlobalTexture("_blurTexture", t2);
      context.ExecuteCommandBuffer(*cmd);
      CommandBufferPool::Release(cmd);
    }
  };
  Pass pass;
  void Create() override { pass.renderPassEvent = RenderPassEvent::AfterRenderingTransparents; }
  void AddRenderPasses(ScriptableRenderer& r, RenderingData&) override {
    pass.source = r.cameraColorTarget();
    r.EnqueuePass(&pass);
  }
};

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
  pipeline.AddFeature(std::make_shared<BlurFeature>());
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
