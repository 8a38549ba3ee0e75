// The sandbox against stock Lua, in the same run:
//   TimeLimitHook   a tight script loop with the script time limit on (a count hook, one clock
//                   read per kTimeLimitCheckInterval instructions) vs the same loop in a plain
//                   lua_State (counter "ratio"; off by default in a game, this is the CI cost)
//   NoLimitLoop     the same loop in a sandboxed environment without a limit vs plain Lua
//                   (counter "ratio", goal <= 1.05: the sandbox costs nothing when idle)
//   ConfinedOpen    io.open + close of a file in the writable directory through the path rule
//                   vs stock io.open (counter "ratio"; one realpath-style walk per open)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/script/LuaEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLoop = "function loop(n) local s = 0 for i = 1, n do s = s + i % 7 end return s end";

struct RawLua {
  RawLua() {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  ~RawLua() { lua_close(L); }
  void Run(const char* code) {
    if (luaL_dostring(L, code) != LUA_OK) lua_pop(L, 1);
  }
  void Call(const char* fn, lua_Integer n) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
  lua_State* L;
};

template <class A, class B>
void Compare(benchmark::State& state, A&& ours, B&& raw) {
  double oursNs = 0, rawNs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    raw();
    auto t2 = Clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["ours_ns"] = oursNs / static_cast<double>(state.iterations());
  state.counters["raw_ns"] = rawNs / static_cast<double>(state.iterations());
  state.counters["ratio"] = oursNs / rawNs;
}

void LoopBench(benchmark::State& state, double limit) {
  script::EnvOptions options;
  options.sandbox.timeLimitSeconds = limit;
  script::LuaEnv env(options);
  env.DoString(kLoop, "bench");
  script::LuaFunction loop = env.GetGlobalFunction("loop");
  RawLua raw;
  raw.Run(kLoop);
  constexpr int kIterations = 100000;
  Compare(state, [&] { loop.Call(kIterations); }, [&] { raw.Call("loop", kIterations); });
}

void BM_TimeLimitHook(benchmark::State& state) { LoopBench(state, 60); }
BENCHMARK(BM_TimeLimitHook);

void BM_NoLimitLoop(benchmark::State& state) { LoopBench(state, 0); }
BENCHMARK(BM_NoLimitLoop);

void BM_ConfinedOpen(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path() / "gorse-bench-sandbox";
  fs::create_directories(dir / "a" / "b", ec);
  std::ofstream(dir / "a" / "b" / "f.txt") << "x";
  const std::string code = "P = '" + (dir / "a" / "b" / "f.txt").string() +
                           "' function open(n) for i = 1, n do io.open(P):close() end end";
  script::EnvOptions options;
  options.sandbox.fileRoots = {{dir, true}};
  script::LuaEnv env(options);
  env.DoString(code, "bench");
  script::LuaFunction open = env.GetGlobalFunction("open");
  RawLua raw;
  raw.Run(code.c_str());
  Compare(state, [&] { open.Call(100); }, [&] { raw.Call("open", 100); });
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ConfinedOpen);

}  // namespace
