// The SDK records' path to scripts against the raw pieces underneath, in one run:
//  - the record queue vs a mutex-guarded deque, 8 producer threads against one consumer;
//  - SDKManager's drain into a Lua handler vs bare lua_pcall of the same handler per record;
//  - 8 producer threads calling back while the main thread runs fixed-step frames: p99 frames
//    from callback to script event, and host allocations on the main thread per drained record.
// The Ratio counters print ours / raw.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "lua/ExportList.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/script/LuaEnv.h"
#include "sdk/RecordQueue.h"
#include "sdk/SDKManager.h"

// Main-thread host allocations, counted only while a benchmark asks for it. GCC pairs its
// inlined view of the builtin operator new with these frees and warns; both sides are malloc/free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool t_counting = false;
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Tandem::InstallReferrerEvent;
using Tandem::RecordQueue;
using Tandem::SDKManager;

std::map<std::string, double>& Baselines() {
  static std::map<std::string, double> baselines;
  return baselines;
}

void Report(benchmark::State& state, const std::string& name, bool raw, double secondsPerItem) {
  if (raw) {
    Baselines()[name] = secondsPerItem;
  } else if (auto it = Baselines().find(name); it != Baselines().end() && it->second > 0) {
    state.counters["Ratio"] = secondsPerItem / it->second;
  }
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- queue: ours vs a mutex-guarded deque ----

struct MutexQueue {
  std::mutex m;
  std::deque<std::shared_ptr<InstallReferrerEvent>> q;
  bool Enqueue(std::shared_ptr<InstallReferrerEvent> r) {
    std::lock_guard lock(m);
    q.push_back(std::move(r));
    return true;
  }
  bool TryDequeue(std::shared_ptr<InstallReferrerEvent>& out) {
    std::lock_guard lock(m);
    if (q.empty()) return false;
    out = std::move(q.front());
    q.pop_front();
    return true;
  }
};

constexpr int kProducers = 8;
constexpr int kPerProducer = 4000;  // 32 000 in all: within the ring plus overflow cap, so none is dropped

template <class Q>
void RunQueue(benchmark::State& state, Q& q, bool raw) {
  // Records are made before the clock starts: the hand-off is measured, not make_shared.
  std::vector<std::vector<std::shared_ptr<InstallReferrerEvent>>> records(kProducers);
  std::chrono::steady_clock::duration total{};
  int64_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& v : records) {
      v.clear();
      for (int i = 0; i < kPerProducer; ++i) v.push_back(std::make_shared<InstallReferrerEvent>());
    }
    std::atomic<int> go{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        while (go.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        for (auto& r : records[p]) q.Enqueue(std::move(r));
      });
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    go.store(1, std::memory_order_release);
    int taken = 0;
    std::shared_ptr<InstallReferrerEvent> r;
    while (taken < kProducers * kPerProducer)
      if (q.TryDequeue(r)) ++taken;
    total += std::chrono::steady_clock::now() - start;
    for (auto& t : producers) t.join();
    items += taken;
  }
  state.SetItemsProcessed(items);
  Report(state, "queue", raw, Seconds(total) / static_cast<double>(items));
}

void BM_Queue_MutexDeque(benchmark::State& state) {
  MutexQueue q;
  RunQueue(state, q, true);
}
void BM_Queue_RecordQueue(benchmark::State& state) {
  RecordQueue<InstallReferrerEvent> q("bench");
  RunQueue(state, q, false);
}
BENCHMARK(BM_Queue_MutexDeque)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Queue_RecordQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- delivery to a Lua handler: SDKManager's drain vs bare lua_pcall ----

constexpr int kBatch = 1000;
const char* kHandler = "n = 0; function OnRef(sender, r) n = n + r.Code end";

struct World {
  engine::Engine engine;
  engine::Loop loop{engine, engine::LoopOptions{.fixedStepSeconds = 0.02, .targetFrameRate = 0}};
  script::LuaEnv env;
  SDKManager* mgr = nullptr;
  World() {
    engine::Log::SetConsoleOutput(false);
    env.Install(lua::ExportList());
    env.DoString(kHandler, "bench");
    mgr = SDKManager::Instance();
  }
};

void BM_Deliver_BareLuaCall(benchmark::State& state) {
  World w;
  lua_State* L = w.env.State();
  std::vector<std::shared_ptr<InstallReferrerEvent>> records;
  for (int i = 0; i < kBatch; ++i) records.push_back(std::make_shared<InstallReferrerEvent>(InstallReferrerEvent{1, "utm"}));
  // The handler reads r.Code: the bare path hands it a table with that field.
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (auto& r : records) {
      lua_getglobal(L, "OnRef");
      lua_pushnil(L);
      lua_createtable(L, 0, 1);
      lua_pushinteger(L, r->Code);
      lua_setfield(L, -2, "Code");
      if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    total += std::chrono::steady_clock::now() - start;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  Report(state, "deliver", true, Seconds(total) / static_cast<double>(state.iterations() * kBatch));
}

void BM_Deliver_SdkManagerDrain(benchmark::State& state) {
  World w;
  w.env.DoString("Tandem.SDKManager.Instance:LuaOnInstallReferrerReceived('+', OnRef)", "bench");
  engine::Log::SetEnabled(false);  // the drain's fixed line per referrer record is not what we time
  std::chrono::steady_clock::duration total{};
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i)
      w.mgr->installReferrerEventArgsQueue().Enqueue(std::make_shared<InstallReferrerEvent>(InstallReferrerEvent{1, "utm"}));
    state.ResumeTiming();
    uint64_t before = g_allocations.load();
    t_counting = true;
    auto start = std::chrono::steady_clock::now();
    w.mgr->Drain();
    total += std::chrono::steady_clock::now() - start;
    t_counting = false;
    allocations += g_allocations.load() - before;
  }
  engine::Log::SetEnabled(true);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["AllocsPerRecord"] = static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBatch);
  Report(state, "deliver", false, Seconds(total) / static_cast<double>(state.iterations() * kBatch));
}
BENCHMARK(BM_Deliver_BareLuaCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deliver_SdkManagerDrain)->Unit(benchmark::kMicrosecond);

// ---- 8 SDK threads calling back while frames run ----

// Frames are paced at 1 ms (a fast game frame, so the run stays short); each producer sends
// its callbacks in bursts with pauses of up to 3 ms, so records arrive at every point of a
// frame. A record made during frame f and handed to scripts in frame g took g - f frames.
constexpr int kPerThreadCallbacks = 250;

void BM_EightThreadsPerFrame(benchmark::State& state) {
  World w;
  std::atomic<int64_t> frame{0};
  std::vector<int64_t> latencies;
  const size_t want = static_cast<size_t>(kProducers) * kPerThreadCallbacks;
  latencies.reserve(want);
  w.mgr->LuaOnInstallReferrerReceived.Add([&](SDKManager*, std::shared_ptr<InstallReferrerEvent> r) {
    latencies.push_back(frame.load(std::memory_order_relaxed) - r->Code);
  });
  w.env.DoString("Tandem.SDKManager.Instance:LuaOnInstallReferrerReceived('+', OnRef)", "bench");
  engine::Log::SetEnabled(false);
  uint64_t allocations = 0, drained = 0;
  std::vector<int64_t> all;
  for (auto _ : state) {
    latencies.clear();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        std::mt19937 rng(static_cast<unsigned>(p + 1));
        for (int i = 0; i < kPerThreadCallbacks; ++i) {
          auto r = std::make_shared<InstallReferrerEvent>();
          r->Code = static_cast<int32_t>(frame.load(std::memory_order_relaxed));
          w.mgr->installReferrerEventArgsQueue().Enqueue(std::move(r));
          if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
      });
    auto next = std::chrono::steady_clock::now();
    for (int f = 0; f < 100000 && latencies.size() < want; ++f) {
      uint64_t before = g_allocations.load();
      size_t had = latencies.size();
      t_counting = true;
      w.loop.RunFrame();
      t_counting = false;
      allocations += g_allocations.load() - before;
      drained += latencies.size() - had;
      frame.fetch_add(1, std::memory_order_relaxed);
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    for (auto& t : producers) t.join();
    all.insert(all.end(), latencies.begin(), latencies.end());
  }
  engine::Log::SetEnabled(true);
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    state.counters["p99Frames"] = static_cast<double>(all[all.size() * 99 / 100]);
    state.counters["maxFrames"] = static_cast<double>(all.back());
  }
  state.counters["AllocsPerRecord"] = drained ? static_cast<double>(allocations) / static_cast<double>(drained) : 0;
  state.counters["Records"] = static_cast<double>(drained);
}
BENCHMARK(BM_EightThreadsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
