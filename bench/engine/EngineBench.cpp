// Frame dispatch cost: Update on 10 000 components through the engine, against a plain loop
// of virtual calls over the same number of objects, in the same run (counter "ratio");
// and heap allocations in an idle frame (counter "allocs_per_frame", goal 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/engine/AllocationCounter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Routine.h"

namespace {

constexpr int kComponents = 10'000;

// The same trivial body on every side, so only the dispatch differs. Tick is the raw virtual
// call on the very same objects the engine dispatches to; Updatable is the primary base so that
// its vtable pointer sits at the object's start, and the raw call touches the same cache lines
// as the engine's call through Component's (the objects are too many for the cache, so an
// extra line per object would otherwise decide the comparison).
struct Updatable {
  virtual ~Updatable() = default;
  virtual void Tick() = 0;
};

class Counter : public Updatable, public engine::Component {
 public:
  uint64_t value = 0;
  void Tick() override { ++value; }

 protected:
  void Update() override { ++value; }
};

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};
struct PlainCounter final : PlainBase {
  uint64_t value = 0;
  void Update() override { ++value; }
};

struct EngineFixture {
  engine::Engine eng;
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
  std::vector<Updatable*> same;  // the engine's components, for the raw loop
  EngineFixture() {
    engine::Log::SetConsoleOutput(false);
    for (int i = 0; i < kComponents; ++i) same.push_back(eng.CreateObject("c")->AddComponent<Counter>());
    loop.RunFrame();  // Start for all
  }
  ~EngineFixture() { engine::Log::SetConsoleOutput(true); }
};

std::vector<std::unique_ptr<PlainBase>> MakePlain() {
  std::vector<std::unique_ptr<PlainBase>> v;
  v.reserve(kComponents);
  for (int i = 0; i < kComponents; ++i) v.push_back(std::make_unique<PlainCounter>());
  return v;
}

void BM_PlainVirtualUpdate10k(benchmark::State& state) {
  auto plain = MakePlain();
  for (auto _ : state) {
    for (auto& p : plain) p->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualUpdate10k);

void BM_EngineUpdatePass10k(benchmark::State& state) {
  EngineFixture f;
  for (auto _ : state) {
    f.eng.RunUpdatePass();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_EngineUpdatePass10k);

// Measured alternately in one run, so the ratios are not skewed by machine load drifting
// between separate benchmarks. "ratio": the engine's pass against a raw loop of virtual calls
// on the same component objects (the dispatch overhead itself); "ratio_vs_dense": against
// small objects allocated back to back (dispatch plus the memory layout of real scene objects).
void BM_UpdateDispatchRatio(benchmark::State& state) {
  EngineFixture f;
  auto dense = MakePlain();
  using Clock = std::chrono::steady_clock;
  Clock::duration enginePart{}, samePart{}, densePart{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.eng.RunUpdatePass();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (Updatable* u : f.same) u->Tick();
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    for (auto& p : dense) p->Update();
    benchmark::ClobberMemory();
    auto t3 = Clock::now();
    enginePart += t1 - t0;
    samePart += t2 - t1;
    densePart += t3 - t2;
  }
  auto perIteration = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(state.iterations());
  };
  double e = perIteration(enginePart), s = perIteration(samePart), d = perIteration(densePart);
  state.counters["engine_ns"] = e;
  state.counters["raw_same_ns"] = s;
  state.counters["raw_dense_ns"] = d;
  state.counters["ratio"] = s > 0 ? e / s : 0;
  state.counters["ratio_vs_dense"] = d > 0 ? e / d : 0;
}
BENCHMARK(BM_UpdateDispatchRatio);

// A whole fixed-step frame of the same scene (start pass, one physics step, update, routines,
// tweens, late update, end of frame).
void BM_EngineFrame10k(benchmark::State& state) {
  EngineFixture f;
  for (auto _ : state) f.loop.RunFrame();
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_EngineFrame10k);

// An idle frame of a running game: components updating, a routine waiting a frame at a time,
// a looping tween, nothing posted, no input. No heap allocation is allowed.
void BM_IdleFrameAllocations(benchmark::State& state) {
  EngineFixture f;
  engine::SceneObject* spinner = f.eng.CreateObject("spinner");
  f.eng.tweens().LocalRotateBy(spinner->transform(), {0, 0, 360}, 1.0f).SetLoops(-1, engine::LoopType::Incremental);
  auto ticker = []() -> engine::Routine {
    for (;;) co_await engine::NextFrame();
  };
  f.eng.routines().Start(ticker(), spinner);
  for (int i = 0; i < 10; ++i) f.loop.RunFrame();  // warm up: vectors reach their steady capacity
  uint64_t before = gorse::bench::AllocationCount();
  for (auto _ : state) f.loop.RunFrame();
  uint64_t allocations = gorse::bench::AllocationCount() - before;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  if (allocations != 0) state.SkipWithError("idle frames allocated");
}
BENCHMARK(BM_IdleFrameAllocations);

}  // namespace

BENCHMARK_MAIN();
