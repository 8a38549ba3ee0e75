// Diagnostics and hit-test helpers against the plain work underneath, alternated in one run so
// machine load skews neither side: a frame with the profiler and its on-screen rate against
// the same frame without them (and the allocations of a steady frame); the UI hit-test filter
// against the raw screen-point ray and 2D cast it wraps; the skeleton tester's measurement
// against a bare loop of the same skeleton updates.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/engine/AllocationCounter.h"
#include "devtools/FPS.h"
#include "devtools/InGameProfiler.h"
#include "devtools/SkeletonTester.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Engine.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Skeleton.h"
#include "platform/engine/ui/Text.h"
#include "view/RaycastFilter.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

double PerIteration(Clock::duration d, const benchmark::State& s) {
  return std::chrono::duration<double, std::nano>(d).count() / double(s.iterations());
}

void Ratio(benchmark::State& state, Clock::duration ours, Clock::duration raw, const char* oursName, const char* rawName) {
  double a = PerIteration(ours, state), b = PerIteration(raw, state);
  state.counters[oursName] = a;
  state.counters[rawName] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
}

// One engine (the clock is the current engine's) with 200 texts; each iteration runs a frame
// with the profiler and its display switched on, then one with them switched off.
void BM_ProfilerFrameVsBareFrame(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  Engine engine;
  Loop loop(engine, {.fixedStepSeconds = 1.0 / 60});
  for (int i = 0; i < 200; ++i) engine.CreateUIObject("o" + std::to_string(i))->AddComponent<Text>();
  SceneObject* profiler = engine.CreateObject("profiler");
  profiler->AddComponent<InGameProfiler>();
  SceneObject* label = engine.CreateUIObject("fps");
  label->AddComponent<Text>();
  label->AddComponent<FPS>();
  loop.Run(120);  // past the first windows: a steady rate
  uint64_t before = gorse::bench::AllocationCount();
  loop.Run(60);
  uint64_t steadyAllocations = gorse::bench::AllocationCount() - before;
  Clock::duration ours{}, raw{};
  for (auto _ : state) {
    profiler->SetActive(true);
    label->SetActive(true);
    auto t0 = Clock::now();
    loop.Run(1);
    auto t1 = Clock::now();
    profiler->SetActive(false);
    label->SetActive(false);
    auto t2 = Clock::now();
    loop.Run(1);
    auto t3 = Clock::now();
    ours += t1 - t0;
    raw += t3 - t2;
  }
  Ratio(state, ours, raw, "with_tools_ns", "bare_ns");
  state.counters["allocations_per_steady_frame"] = double(steadyAllocations) / 60;
}
BENCHMARK(BM_ProfilerFrameVsBareFrame)->Unit(benchmark::kMicrosecond);

void BM_FilterVsRawCast(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  Engine engine;
  engine.SetScreenSize({1080, 1920});
  SceneObject* camObj = engine.CreateObject("Main Camera");
  camObj->SetTag("MainCamera");
  auto* cam = camObj->AddComponent<Camera>();
  cam->orthographic = true;
  camObj->transform()->SetPosition({0, 0, -10});
  LayerMask::SetLayerName(12, "Board");
  for (int i = 0; i < 200; ++i) {
    SceneObject* o = engine.CreateObject("tile");
    o->SetLayer(i % 2 ? 12 : 0);
    o->transform()->SetPosition({float(i % 20) - 10, float(i / 20) - 5, 0});
    o->AddComponent<BoxCollider2D>()->size = {0.9f, 0.9f};
  }
  SceneObject* root = engine.CreateUIObject("Canvas");
  root->AddComponent<Canvas>()->renderMode = RenderMode::ScreenSpaceCamera;
  auto* filter = engine.CreateUIObject("panel", root)->AddComponent<view::RaycastFilter>();
  filter->FilterLayerName = "Board";
  uint32_t mask = LayerMask::GetMask({"Board"});
  Clock::duration ours{}, raw{};
  int i = 0;
  for (auto _ : state) {
    Vector2 p{float(i * 37 % 1080), float(i * 53 % 1920)};
    ++i;
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(static_cast<const ICanvasRaycastFilter*>(filter)->IsRaycastLocationValid(p));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(Physics2D::GetRayIntersection(ScreenPointToRay(*cam, p), kInfinity, mask));
    auto t2 = Clock::now();
    ours += t1 - t0;
    raw += t2 - t1;
  }
  Ratio(state, ours, raw, "filter_ns", "raw_cast_ns");
}
BENCHMARK(BM_FilterVsRawCast);

void BM_SkeletonMeasureVsBareLoop(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  Engine engine;
  auto* skeleton = engine.CreateObject("hero")->AddComponent<SkeletonAnimation>();
  skeleton->SetSkeletonData(SkeletonData::MakeRig(30, 4, {"walk"}));
  auto* tester = engine.CreateObject("tester")->AddComponent<SkeletonTester>();
  tester->mTestCount = 100;
  Clock::duration ours{}, raw{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(tester->Measure(*skeleton, "walk"));
    auto t1 = Clock::now();
    skeleton->SetAnimation(0, "walk", true);
    for (int i = 0; i < 100; ++i) skeleton->UpdateAnimation(SkeletonTester::kTimeStep);
    for (int i = 0; i < 100; ++i) skeleton->LateUpdateMesh();
    benchmark::DoNotOptimize(skeleton->meshVertices().data());
    auto t2 = Clock::now();
    ours += t1 - t0;
    raw += t2 - t1;
  }
  Ratio(state, ours, raw, "tester_ns", "bare_ns");
}
BENCHMARK(BM_SkeletonMeasureVsBareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
