// The engine's script facilities against the same work done from C++, in the same run and the
// same engine:
//   ScriptTweens    a script starting 1 000 move tweens (linear, with a delay) per frame and
//                   the frame's tween pass, vs C++ doing the same through engine::Tweens
//                   (counter "ratio", goal <= 3; the sides alternate which goes first)
//   ScriptWidgets   a frame in which a script sets 1 000 sliders and 1 000 toggles, vs a frame in
//                   which C++ sets them directly (counter "ratio", goal <= 3); the writes alone
//                   against inlined setters as "writes_ratio" (informational)
//   ScriptWidgetsFloor  the same frame with the script's writes going to a stock Lua state whose
//                   userdata have a C __newindex that does nothing (/0): what the VM's own
//                   metamethod call costs, the bound no bridge can go under; /1 with that
//                   __newindex making only the Lua API reads every write needs ("ratio",
//                   informational)
//   DemoIdleFrame   a whole frame with a lobby UI loaded (canvas, layout group, buttons, input
//                   field, a recycling list, a panel) and nothing happening: host heap
//                   allocations per frame (goal 0)
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <lua.hpp>

#include "lua/LuaManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/ui/Selectables.h"
#include "platform/script/LuaEnv.h"

namespace gorse::bench::lua {
uint64_t AllocationCount();
}

namespace {

using Clock = std::chrono::steady_clock;

struct Host {
  engine::Engine eng;
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
  LuaManager* manager = nullptr;
  explicit Host(const std::string& extra) {
    engine::Log::SetConsoleOutput(false);
    manager = eng.CreateObject("LuaManager")->AddComponent<LuaManager>();
    manager->LuaEntry = {"bench", R"(
      function Awake() end function Start() end
      function LuaUpdate(dt) end function LuaFixedUpdate() end function LuaLateUpdate() end
      function LuaOnApplicationPause() end function LuaOnApplicationFocus() end function LuaDestroy() end
      function CreateLuaComponentByName() return nil end
    )" + extra};
    manager->Initialize({});
  }
  ~Host() { engine::Log::SetConsoleOutput(true); }
  void Call(const char* fn) { manager->Environment()->Globals().Get<script::LuaFunction>(fn)->Call(); }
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
  state.counters["script_us_per_frame"] = oursNs / 1000 / static_cast<double>(state.iterations());
  state.counters["cpp_us_per_frame"] = rawNs / 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = rawNs > 0 ? oursNs / rawNs : 0;
}

// As Compare, steadier for sides that share one engine: warm-up frames of both first (pools
// and the collector at their steady pace), then each frame swaps which side goes first, so
// neither side always starts right after the other's frees. The ratio is of the summed times.
template <class A, class B>
void CompareAlternating(benchmark::State& state, A&& ours, B&& raw, int warmupFrames) {
  for (int i = 0; i < warmupFrames; ++i) {
    ours();
    raw();
  }
  double oursNs = 0, rawNs = 0;
  bool oursFirst = true;
  auto timed = [](auto& side) {
    auto t0 = Clock::now();
    side();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    if (oursFirst) {
      oursNs += timed(ours);
      rawNs += timed(raw);
    } else {
      rawNs += timed(raw);
      oursNs += timed(ours);
    }
    oursFirst = !oursFirst;
  }
  state.counters["script_us_per_frame"] = oursNs / 1000 / static_cast<double>(state.iterations());
  state.counters["cpp_us_per_frame"] = rawNs / 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = rawNs > 0 ? oursNs / rawNs : 0;
}

constexpr int kCount = 1000;

void BM_ScriptTweens(benchmark::State& state) {
  Host script(R"(
    local targets = {}
    for i = 1, 1000 do targets[i] = SceneObject('s' .. i).transform end
    local to = Vector3(10, 0, 0)
    function Drive()
      Tween.KillAll()
      for i = 1, 1000 do Tween.LocalMove(targets[i], to, 0.5):SetEase(Ease.Linear):SetDelay(0.01) end
    end
  )");
  // One engine for both sides (the engine is one per process): each side's KillAll ends the
  // other's 1 000, so both do the same work.
  Host& cpp = script;
  std::vector<engine::Transform*> targets;
  for (int i = 0; i < kCount; ++i) targets.push_back(cpp.eng.CreateObject("c")->transform());
  script::LuaFunction drive = *script.manager->Environment()->Globals().Get<script::LuaFunction>("Drive");
  const script::LuaEnv& env = *script.manager->Environment();
  uint64_t vmAllocs = 0;
  uint64_t scriptFrames = 0;
  CompareAlternating(
      state,
      [&] {
        uint64_t v0 = env.Allocations();
        drive.Call();
        script.eng.tweens().Tick(20'000'000, 20'000'000);
        vmAllocs += env.Allocations() - v0;
        ++scriptFrames;
      },
      [&] {
        auto& tweens = cpp.eng.tweens();
        tweens.KillAll();
        for (engine::Transform* t : targets) tweens.LocalMove(t, {10, 0, 0}, 0.5f).SetEase(engine::Ease::Linear).SetDelay(0.01f);
        tweens.Tick(20'000'000, 20'000'000);
      },
      /*warmupFrames=*/50);
  // One Tween handle per tween is the script side's garbage: a small userdata each.
  state.counters["vm_allocs_per_frame"] = static_cast<double>(vmAllocs) / static_cast<double>(scriptFrames);
}
BENCHMARK(BM_ScriptTweens)->Unit(benchmark::kMicrosecond);

// The widget frame's script loop, the same against our bridge and against the empty floor.
constexpr const char* kWidgetDrive = R"(
    local n = 0
    function Drive()
      n = n + 1
      local on = n % 2 == 0
      for i = 1, 1000 do
        sliders[i].value = (i + n) % 100 / 100
        toggles[i].isOn = on
      end
    end
)";

// The same writes from C++, frame n.
void CppWidgetDrive(const std::vector<engine::Slider*>& sliders, const std::vector<engine::Toggle*>& toggles, int n) {
  const bool on = n % 2 == 0;
  for (int i = 0; i < kCount; ++i) {
    sliders[static_cast<size_t>(i)]->SetValue(static_cast<float>((i + 1 + n) % 100) / 100);
    toggles[static_cast<size_t>(i)]->SetIsOn(on);
  }
  benchmark::DoNotOptimize(sliders.front()->value());
}

void BM_ScriptWidgets(benchmark::State& state) {
  Host script(std::string(R"(
    local sliders, toggles = {}, {}
    for i = 1, 1000 do
      local go = SceneObject.CreateUI('w' .. i)
      sliders[i] = go:AddComponent('Slider')
      toggles[i] = go:AddComponent('Toggle')
    end
  )") + kWidgetDrive);
  Host& cpp = script;  // one engine for both sides: the frame covers both sets of widgets
  std::vector<engine::Slider*> sliders;
  std::vector<engine::Toggle*> toggles;
  for (int i = 0; i < kCount; ++i) {
    engine::SceneObject* o = cpp.eng.CreateUIObject("w");
    sliders.push_back(o->AddComponent<engine::Slider>());
    toggles.push_back(o->AddComponent<engine::Toggle>());
  }
  script::LuaFunction drive = *script.manager->Environment()->Globals().Get<script::LuaFunction>("Drive");
  int n = 0;
  auto cppDrive = [&] { CppWidgetDrive(sliders, toggles, ++n); };
  // A frame each side: the widgets set, then the engine's frame over them. The writes alone are
  // timed too: 2 000 property writes through the bridge against 2 000 inlined setters.
  double scriptWrites = 0, cppWrites = 0;
  const script::LuaEnv& env = *script.manager->Environment();
  uint64_t vmAllocs = 0;
  Compare(
      state,
      [&] {
        uint64_t v0 = env.Allocations();
        auto t0 = Clock::now();
        drive.Call();
        scriptWrites += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        script.loop.RunFrame();
        vmAllocs += env.Allocations() - v0;
      },
      [&] {
        auto t0 = Clock::now();
        cppDrive();
        cppWrites += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        cpp.loop.RunFrame();
      });
  state.counters["writes_ratio"] = cppWrites > 0 ? scriptWrites / cppWrites : 0;
  state.counters["script_ns_per_write"] = scriptWrites / static_cast<double>(state.iterations()) / (2 * kCount);
  // Numbers and booleans written make no garbage: 0 expected.
  state.counters["vm_allocs_per_frame"] = static_cast<double>(vmAllocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScriptWidgets)->Unit(benchmark::kMicrosecond);

// The widget frame's floor: the script's loop unchanged, but every write goes to a bare C
// __newindex in a plain Lua state (no bridge, no setter), against the C++ frame of
// BM_ScriptWidgets. The engine frame runs on both sides as there.
int IgnoreWrite(lua_State*) { return 0; }
// The Lua API reads a property write cannot do without (the key's text, the object's userdata
// and its size, the value's type and the value), and nothing else.
int ReadWrite(lua_State* L) {
  benchmark::DoNotOptimize(lua_tolstring(L, 2, nullptr));
  benchmark::DoNotOptimize(lua_touserdata(L, 1));
  benchmark::DoNotOptimize(lua_rawlen(L, 1));
  if (lua_type(L, 3) == LUA_TNUMBER) benchmark::DoNotOptimize(lua_tonumberx(L, 3, nullptr));
  else benchmark::DoNotOptimize(lua_toboolean(L, 3));
  return 0;
}
int NewWidget(lua_State* L) {
  lua_newuserdata(L, 16);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  return 1;
}

void BM_ScriptWidgetsFloor(benchmark::State& state) {
  const bool reads = state.range(0) != 0;
  Host host("");
  std::vector<engine::Slider*> sliders;
  std::vector<engine::Toggle*> toggles;
  for (int i = 0; i < 2 * kCount; ++i) {
    engine::SceneObject* o = host.eng.CreateUIObject("w");
    sliders.push_back(o->AddComponent<engine::Slider>());
    toggles.push_back(o->AddComponent<engine::Toggle>());
  }
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L);
  lua_pushcfunction(L, reads ? &ReadWrite : &IgnoreWrite);
  lua_setfield(L, -2, "__newindex");
  lua_pushcclosure(L, &NewWidget, 1);
  lua_setglobal(L, "NewWidget");
  const std::string script = std::string(R"(
    local sliders, toggles = {}, {}
    for i = 1, 1000 do sliders[i] = NewWidget() toggles[i] = NewWidget() end
  )") + kWidgetDrive;
  if (luaL_dostring(L, script.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  int n = 0;
  double floorWrites = 0;
  Compare(
      state,
      [&] {
        auto t0 = Clock::now();
        lua_getglobal(L, "Drive");
        lua_call(L, 0, 0);
        floorWrites += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        host.loop.RunFrame();
      },
      [&] {
        CppWidgetDrive(sliders, toggles, ++n);
        host.loop.RunFrame();
      });
  state.counters["floor_ns_per_write"] = floorWrites / static_cast<double>(state.iterations()) / (2 * kCount);
  lua_close(L);
}
BENCHMARK(BM_ScriptWidgetsFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DemoIdleFrame(benchmark::State& state) {
  Host host(R"(
    local canvasGo = SceneObject.CreateUI('Canvas')
    canvasGo:AddComponent('Canvas')
    canvasGo:AddComponent('CanvasScaler').uiScaleMode = 'ScaleWithScreenSize'
    local column = SceneObject.CreateUI('Buttons', canvasGo)
    column.rectTransform.sizeDelta = Vector2(300, 400)
    column:AddComponent('VerticalLayoutGroup').spacing = 30
    for _, name in ipairs({'Play', 'Shop', 'Settings'}) do
      local b = SceneObject.CreateUI(name, column)
      b:AddComponent('Image')
      b:AddComponent('Button'):OnClick(function() end)
      SceneObject.CreateUI(name .. 'Label', b):AddComponent('Text').text = name
    end
    SceneObject.CreateUI('Name', canvasGo):AddComponent('InputField')
    local view = SceneObject.CreateUI('List', canvasGo)
    view.rectTransform.sizeDelta = Vector2(800, 600)
    local scroll = view:AddComponent('ScrollRect')
    scroll.content = SceneObject.CreateUI('Rows', view).rectTransform
    local row = SceneObject.CreateUI('Row', view)
    row:AddComponent('Text')
    local list = view:AddComponent('RecycleList')
    list.itemTemplate = row
    list:SetItemSize(100, 0)
    list:OnItemShown(function(item, i) item:GetComponent('Text').text = 'row ' .. i end)
    list.itemCount = 1000
    SceneObject.CreateUI('Panel', canvasGo):AddComponent('Image')
  )");
  for (int i = 0; i < 120; ++i) host.loop.RunFrame();  // warm up: every buffer at its size
  uint64_t frames = 0, allocs = 0;
  for (auto _ : state) {
    uint64_t a0 = gorse::bench::lua::AllocationCount();
    host.loop.RunFrame();
    allocs += gorse::bench::lua::AllocationCount() - a0;
    ++frames;
  }
  state.counters["host_allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_DemoIdleFrame);

}  // namespace
