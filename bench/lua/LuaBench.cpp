// The scripting host against the raw Lua C API, in the same run:
//   LuaUpdateDispatch  the per-frame "LuaUpdate"(dt) call through LuaFunction vs a bare
//                      lua_pcall on a cached registry ref (counter "ratio", goal <= 1.10)
//   StaticCall         a script -> host static call through the export registry vs a bare
//                      lua_CFunction doing the same work (counter "ratio", goal <= 2.0)
//   WritablePath       a script -> PathHelper.GetWritablePath call vs a call of Lua's own
//                      string.sub returning a string of the same length (counter "ratio",
//                      goal <= 3.0)
//   IdleFrame          a whole engine frame with LuaManager and a script-bound component:
//                      host heap allocations and VM allocations per frame (goal 0 host)
//   FullFrameUpdate    LuaManager's frame step including the housekeeping (informational)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "boot/core/PathHelper.h"
#include "lua/ExportList.h"
#include "lua/LuaComponent.h"
#include "lua/LuaManager.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"

namespace gorse::bench::lua {
// BM_IdleFrame reads this running count before and after a frame and uses only the difference, so
// the value at the start does not matter.
uint64_t AllocationCount();
}

namespace {

using Clock = std::chrono::steady_clock;

struct BenchHelper {
  static int64_t Add(int64_t a, int64_t b) { return a + b; }
};

// The baseline does the same job as BenchHelper::Add, including the argument checks:
// luaL_checkinteger raises a Lua error for a value that is not an integer. The returned 1 tells
// Lua how many results are on the stack.
int RawAdd(lua_State* L) {
  lua_Integer a = luaL_checkinteger(L, 1);
  lua_Integer b = luaL_checkinteger(L, 2);
  lua_pushinteger(L, a + b);
  return 1;
}

// Built on the first call and never deleted, so the returned reference stays valid until the
// process ends.
const script::Registry& BenchRegistry() {
  static script::Registry* r = [] {
    auto* registry = new script::Registry();
    registry->Add(script::ClassBinding<BenchHelper>("BenchHelper").Static("Add", &BenchHelper::Add));
    return registry;
  }();
  return *r;
}

// Each iteration times one batch of each side with three clock reads, so a larger batch makes the
// cost of the clock matter less. The time the library itself prints covers both sides together;
// the comparison is in the counters.
template <class A, class B>
void Compare(benchmark::State& state, int batch, A&& ours, B&& raw) {
  double oursNs = 0, rawNs = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    // Alternate, so that both sides see the same machine state.
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) ours();
    auto t1 = Clock::now();
    for (int i = 0; i < batch; ++i) raw();
    auto t2 = Clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    calls += batch;
  }
  // calls counts one side only, and both sides run equally often: 50 iterations of a batch of 10
  // give 500 calls to divide each total by. The ratio can therefore use the totals directly.
  state.counters["ours_ns"] = oursNs / static_cast<double>(calls);
  state.counters["raw_ns"] = rawNs / static_cast<double>(calls);
  state.counters["ratio"] = oursNs / rawNs;
}

void BM_LuaUpdateDispatch(benchmark::State& state) {
  script::LuaEnv env;
  env.DoString("local n = 0 function LuaUpdate(dt) n = n + dt end", "bench");
  script::LuaFunction update = env.GetGlobalFunction("LuaUpdate");
  lua_State* L = env.State();
  lua_getglobal(L, "LuaUpdate");
  // luaL_ref pops the function that lua_getglobal pushed, so the stack is level again before
  // timing starts.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  float dt = 0.016f;
  Compare(
      state, 1000, [&] { update.Call(dt); },
      [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, dt);
        // With no results requested, a successful call leaves nothing on the stack, while a failed
        // one leaves an error message. Popping it keeps the stack from growing over the many
        // iterations.
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
      });
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_LuaUpdateDispatch);

void BM_StaticCall(benchmark::State& state) {
  script::LuaEnv env;
  env.Install(BenchRegistry());
  lua_State* L = env.State();
  // RawAdd and the registry must both be in place before the chunk runs, because the chunk copies
  // the two functions into locals as it executes.
  lua_register(L, "RawAdd", &RawAdd);
  // Holding the functions in locals keeps global and table lookups out of the loops, so the two
  // differ only in the function they call.
  env.DoString(R"(
    local add = BenchHelper.Add
    function ours(n) local s = 0 for i = 1, n do s = add(s, 1) end return s end
    local rawAdd = RawAdd
    function raw(n) local s = 0 for i = 1, n do s = rawAdd(s, 1) end return s end
  )", "bench");
  script::LuaFunction ours = env.GetGlobalFunction("ours");
  script::LuaFunction raw = env.GetGlobalFunction("raw");
  constexpr int kInner = 1000;
  // Ten calls into the script, each making 1000 calls back to the host, give 10,000 measured calls
  // per side and iteration. The cost of entering the script is spread thin.
  Compare(state, 10, [&] { ours.Call(kInner); }, [&] { raw.Call(kInner); });
  // Compare averaged over whole script calls, so the inner loop is divided out here: 50,000 ns per
  // script call becomes 50 ns per host call. The ratio needs no change, as both sides share the
  // factor.
  state.counters["ours_ns"] = state.counters["ours_ns"] / kInner;
  state.counters["raw_ns"] = state.counters["raw_ns"] / kInner;
}
BENCHMARK(BM_StaticCall);

void BM_WritablePath(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path() / "gorse-bench-writable";
  engine::Application::SetPersistentDataPath(dir);
  script::LuaEnv env;
  env.Install(lua::ExportList());
  std::string path = PathHelper::GetWritablePath();
  // The global has to exist before the chunk runs, since the chunk copies it into a local. Taking
  // sub(s, 1, #s) then returns a string as long as the path.
  env.SetGlobal("SAME_LENGTH", std::string(path.size(), 'p'));
  env.DoString(R"(
    local get = PathHelper.GetWritablePath
    function ours(n) local p for i = 1, n do p = get() end return p end
    local sub, s = string.sub, SAME_LENGTH
    function raw(n) local p for i = 1, n do p = sub(s, 1, #s) end return p end
  )", "bench");
  script::LuaFunction ours = env.GetGlobalFunction("ours");
  script::LuaFunction raw = env.GetGlobalFunction("raw");
  constexpr int kInner = 1000;
  Compare(state, 10, [&] { ours.Call(kInner); }, [&] { raw.Call(kInner); });
  state.counters["ours_ns"] = state.counters["ours_ns"] / kInner;
  state.counters["raw_ns"] = state.counters["raw_ns"] / kInner;
  // The error_code overload reports a failed removal through ec instead of throwing.
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_WritablePath);

// The loop is constructed with eng, so eng must stay declared before it: members are built in this
// order and destroyed in reverse.
struct HostFixture {
  engine::Engine eng;
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
  LuaManager* manager = nullptr;
  HostFixture() {
    engine::Log::SetConsoleOutput(false);
    manager = eng.CreateObject("LuaManager")->AddComponent<LuaManager>();
    // Every component name yields a new table that falls back to Panel for its methods. The fields
    // t and s start as nil, hence the "or 0", and are created in the instance on first use.
    manager->LuaEntry = {"bench", R"(
      function Awake() end function Start() end
      local t = 0
      function LuaUpdate(dt) t = t + dt end
      function LuaFixedUpdate() end function LuaLateUpdate() end
      function LuaOnApplicationPause() end function LuaOnApplicationFocus() end function LuaDestroy() end
      local Panel = {}
      function Panel:Update(dt) self.t = (self.t or 0) + dt end
      function Panel:UpdatePerSecond() self.s = (self.s or 0) + 1 end
      function CreateLuaComponentByName(go, name) return setmetatable({}, {__index = Panel}) end
    )"};
    manager->Initialize({});
    eng.CreateObject("panel")->AddComponent<LuaComponent>("Panel");
    for (int i = 0; i < 120; ++i) loop.RunFrame();  // warm up: every buffer at its size
  }
  // The console setting is static, so it outlives this fixture and has to be turned back on for
  // whatever runs next.
  ~HostFixture() { engine::Log::SetConsoleOutput(true); }
};

// The fixture is built before the timed loop, so allocations made during setup and warm-up do not
// enter the counters.
void BM_IdleFrame(benchmark::State& state) {
  HostFixture host;
  uint64_t frames = 0;
  uint64_t hostAllocs = 0;
  uint64_t vmAllocs = 0;
  for (auto _ : state) {
    uint64_t a0 = gorse::bench::lua::AllocationCount();
    uint64_t v0 = host.manager->Environment()->Allocations();
    host.loop.RunFrame();
    hostAllocs += gorse::bench::lua::AllocationCount() - a0;
    vmAllocs += host.manager->Environment()->Allocations() - v0;
    ++frames;
  }
  // Dividing as doubles keeps rare allocations visible: 3 allocations over 1000 frames show as
  // 0.003 rather than 0.
  state.counters["host_allocs_per_frame"] = static_cast<double>(hostAllocs) / static_cast<double>(frames);
  state.counters["vm_allocs_per_frame"] = static_cast<double>(vmAllocs) / static_cast<double>(frames);
}
BENCHMARK(BM_IdleFrame);

void BM_FullFrameUpdate(benchmark::State& state) {
  HostFixture host;
  // Calls the manager directly with a fixed step instead of going through the loop, which leaves
  // the rest of the engine frame out of the timing.
  for (auto _ : state) host.manager->FrameUpdate(0.016f);
}
BENCHMARK(BM_FullFrameUpdate);

}  // namespace

BENCHMARK_MAIN();
