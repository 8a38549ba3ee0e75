// LuaManager with real Lua: loader keys, frame-time accumulator, lifecycle forwarding,
// shutdown, missing globals, errors, the CSharpCallLuaMethod cache, replacement of the manager.
#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "lua/ExportList.h"
#include "lua/LuaManager.h"
#include "platform/engine/Application.h"
#include "tests/support/TempDir.h"
#include "tests/lua/LuaTestSupport.h"

namespace lua::test {
namespace {

// Runs entry scripts in a real Lua environment and checks what the manager does with them. A test
// hands the script to Start, drives the manager directly through FrameUpdate or through the engine
// loop, then reads Lua globals back with Eval or searches the error messages the fixture has
// collected. Settings, environment options, a registry or a scene have to be in place before
// Start, because Initialize is what builds the environment from them. Tests that destroy the
// manager also repoint the fixture's raw pointers at a live one.
TEST(LoaderKeyTest, ModuleNamesBecomeContentKeys) {
  struct Case {
    const char* module;
    const char* key;
  } cases[] = {
      {"a.b.c", "Assets/Scripts/Lua/a/b/c.lua.bytes"},
      {"a/b", "Assets/Scripts/Lua/a/b.lua.bytes"},
      {"ui.main.MainView", "Assets/Scripts/Lua/ui/main/MainView.lua.bytes"},
      {"main", "Assets/Scripts/Lua/main.lua.bytes"},
  };
  // Dots turn into slashes while existing slashes stay, so "a.b.c" and "a/b/c" would name the same
  // content key.
  for (const auto& c : cases) EXPECT_EQ(LuaManager::LoaderKey(c.module), c.key) << c.module;
}

// The map is keyed by full content path, so require finds a chunk only if its key matches what
// LoaderKey builds from the module name. The failing require sits in a pcall so that the entry
// script still finishes and the manager still initializes.
TEST_F(LuaHostTest, RequireIsServedFromTheScriptMap) {
  LuaAssetsMap map;
  map["Assets/Scripts/Lua/a/b/c.lua.bytes"] = Bytes("return 'abc'");
  map["Assets/Scripts/Lua/a/b.lua.bytes"] = Bytes("return 'ab'");
  Start(std::string(kRecordingEntry) + R"(
    x = require('a.b.c') y = require('a/b')
    ok, err = pcall(require, 'not.there')
  )", std::move(map));
  EXPECT_EQ(Eval("x"), "abc");
  EXPECT_EQ(Eval("y"), "ab");
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_NE(Eval("err").find("module 'not.there' not found"), std::string::npos);
  // The loader hands back the source text unrun, and nullopt rather than an empty string when the
  // map has no such module.
  EXPECT_EQ(manager->CustomLoaderMethod("a.b.c"), "return 'abc'");
  EXPECT_EQ(manager->CustomLoaderMethod("zzz"), std::nullopt);
}

TEST_F(LuaHostTest, InitializeRunsTheEntryThenAwakeAndStartWithJsonPresent) {
  // The probe is put ahead of the recorder, so it runs as the first statement of the entry chunk.
  // It can be true only if json was installed before the entry script ran, not merely before
  // Awake.
  Start(std::string("seenJson = type(json) == 'table' and type(json.encode) == 'function'\n") + kRecordingEntry);
  EXPECT_TRUE(manager->Initialized());
  EXPECT_EQ(Eval("seenJson"), "true");
  EXPECT_EQ(Calls(), "Awake Start");
}

// One run of the accumulator: the frame times to feed in, the frames on which the per-second
// action must fire, and the seconds left over at the end.
struct FrameCase {
  const char* name;
  std::vector<float> dts;
  std::vector<int> perSecondFrames;  // 1-based frames with a per-second call
  float accumulatedAfter;
};

TEST_F(LuaHostTest, FrameTimesDrivePerSecondCalls) {
  const FrameCase cases[] = {
      {"four frames of 0.3 s", {0.3f, 0.3f, 0.3f, 0.3f}, {1, 4}, 0.2f},
      {"one frame of 2.5 s, then one more", {2.5f, 0.1f}, {1, 2}, 1.6f},
      {"a 0 s first frame", {0.0f}, {}, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kRecordingEntry);
    int perSecond = 0;
    struct Counter {
      int* n;
      void Tick() { ++*n; }
    } counter{&perSecond};
    manager->RegisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
    std::vector<int> frames;
    for (size_t i = 0; i < c.dts.size(); ++i) {
      int before = perSecond;
      manager->FrameUpdate(c.dts[i]);
      // Comparing the count before and after the frame records which frames fired; i is 0-based,
      // the table 1-based.
      if (perSecond != before) frames.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(frames, c.perSecondFrames);
    EXPECT_NEAR(manager->SecondsAccumulated(), c.accumulatedAfter, 1e-5);
    // The counter is a local of this pass, so its action is taken out before the object it points
    // to goes out of scope.
    manager->UnregisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
    manager->Shutdown();
    // The accumulator belongs to the manager, not the environment: start each case afresh.
    eng.Destroy(managerObject);
    // The old object has to be gone before its namesake is created. Both fixture pointers are raw
    // and must be set again afterwards, or the next pass would use a destroyed manager.
    eng.FlushDestroyed();
    managerObject = eng.CreateObject("LuaManager");
    manager = managerObject->AddComponent<LuaManager>();
  }
}

// Entries run in registration order and duplicates are kept, so the list a, b, a logs "aba".
TEST_F(LuaHostTest, PerSecondRegistryCopiesAndRemovesOneEntry) {
  Start(kRecordingEntry);
  struct Rec {
    std::string* log;
    LuaManager* m;
    const char* tag;
    void Tick() { *log += tag; }
  };
  std::string log;
  Rec a{&log, manager, "a"}, b{&log, manager, "b"};
  auto actA = LuaManager::Action::Of<&Rec::Tick>(&a);
  manager->RegisterUpdatePerSecond(actA);
  manager->RegisterUpdatePerSecond(LuaManager::Action::Of<&Rec::Tick>(&b));
  manager->RegisterUpdatePerSecond(actA);  // the same action twice
  manager->FrameUpdate(0.5f);
  EXPECT_EQ(log, "aba");
  // The list becomes b, a, and the next call adds "ba" to give "ababa". Removing the last entry
  // instead would have given "abaab". Both frames do fire: 1.0 + 0.5 leaves 0.5, and 0.5 + 1.0
  // passes 1 again.
  manager->UnregisterUpdatePerSecond(actA);  // removes the first entry only
  manager->FrameUpdate(1.0f);
  EXPECT_EQ(log, "ababa");
}

TEST_F(LuaHostTest, EventsAreForwardedOnlyWhileInitialized) {
  // Before Initialize: dropped silently.
  manager->FrameUpdate(0.1f);
  // The loop delivers its own events to the manager as well, so this covers the engine's path in
  // addition to the direct call above.
  loop.RunFrame();
  EXPECT_TRUE(errors.empty());
  Start(kRecordingEntry);
  loop.InjectPause(true);
  loop.InjectFocus(false);
  loop.RunFrame();  // one frame of 0.02 s: one physics step
  std::string calls = Calls();
  EXPECT_NE(calls.find("Ptrue"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Focusfalse"), std::string::npos) << calls;
  // The frame time equals the fixture's fixed step of 0.02 s, so exactly one F is expected,
  // followed by U and then L.
  EXPECT_NE(calls.find("F U L"), std::string::npos) << calls;
  manager->Shutdown();
  manager->FrameUpdate(0.1f);  // after shutdown: dropped
  EXPECT_TRUE(errors.empty());
}

TEST_F(LuaHostTest, QuitWhilePausedSendsPauseTrueAgain) {
  // Reported through the log: the environment is gone once the loop has shut down.
  Start(std::string(kRecordingEntry) + "function LuaOnApplicationPause(p) error('pause ' .. tostring(p)) end");
  // The entry's second definition of the pause handler replaces the recorder's, so each delivery
  // leaves one error in the log. The first comes from this pause and the second from quitting
  // while still paused, which makes the expected count 2.
  loop.InjectPause(true);
  loop.RunFrame();
  loop.RequestQuit();
  loop.Run(1);
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& e) { return e.find("pause true") != std::string::npos; }), 2);
}

// The environment can still be read after Shutdown, which is how Calls can see the Destroy entry.
// A second LuaDestroy would show up as a second "Destroy" at the end.
TEST_F(LuaHostTest, ShutdownTwiceCallsLuaDestroyOnce) {
  Start(kRecordingEntry);
  manager->Shutdown();
  manager->Shutdown();
  EXPECT_FALSE(manager->Initialized());
  EXPECT_EQ(Calls(), "Awake Start Destroy");
}

TEST_F(LuaHostTest, EntryScriptErrorLeavesTheManagerUninitialized) {
  // Awake is defined before the error is raised, so the manager stays uninitialized because the
  // chunk failed and not because a function is missing.
  Start("function Awake() end\nerror('entry broke')");
  EXPECT_FALSE(manager->Initialized());
  EXPECT_TRUE(ErrorContains("entry broke"));
  manager->FrameUpdate(1.0f);  // nothing forwarded
}

// A failed Awake stops the sequence before Start, yet the manager counts as initialized because
// the entry chunk itself ran without error. Contrast this with an entry script that raises.
TEST_F(LuaHostTest, MissingAwakeEndsInitializeButLeavesItInitialized) {
  Start("started = false function Start() started = true end");
  EXPECT_TRUE(manager->Initialized());
  EXPECT_TRUE(ErrorContains("defines no function 'Awake'"));
  EXPECT_EQ(Eval("started"), "false");
}

TEST_F(LuaHostTest, MissingLuaUpdateFailsEveryFrameBeforePerSecondAndHousekeeping) {
  Start("function Awake() end function Start() end");
  int perSecond = 0;
  struct Counter {
    int* n;
    void Tick() { ++*n; }
  } counter{&perSecond};
  manager->RegisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
  // Messages from startup are dropped here so that the count below covers exactly the two frames,
  // one error each.
  errors.clear();
  // Two seconds is more than enough to trigger a per-second call, so a count of 0 shows that the
  // failed LuaUpdate ended the frame before that stage.
  manager->FrameUpdate(2.0f);
  manager->FrameUpdate(2.0f);
  EXPECT_EQ(perSecond, 0);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_TRUE(ErrorContains("defines no function 'LuaUpdate'"));
  loop.RunFrame();  // LuaFixedUpdate and LuaLateUpdate fail too, each time
  EXPECT_TRUE(ErrorContains("'LuaFixedUpdate'"));
  EXPECT_TRUE(ErrorContains("'LuaLateUpdate'"));
  manager->UnregisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
}

TEST_F(LuaHostTest, ErrorInLuaUpdateSkipsThatFramesPerSecondCall) {
  // The later LuaUpdate overrides the recorder's, and the global flag lets the test switch the
  // failure off without restarting the environment.
  Start(std::string(kRecordingEntry) + "fail = true function LuaUpdate(dt) if fail then error('update broke') end end");
  int perSecond = 0;
  struct Counter {
    int* n;
    void Tick() { ++*n; }
  } counter{&perSecond};
  manager->RegisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
  manager->FrameUpdate(0.5f);
  EXPECT_EQ(perSecond, 0);
  EXPECT_TRUE(ErrorContains("update broke"));
  EXPECT_FLOAT_EQ(manager->SecondsAccumulated(), 1.0f);  // the failed frame's time is not counted
  Lua("fail = false");
  // The accumulator is still at its starting 1.0, so this frame takes it to 1.5 and the action
  // fires once.
  manager->FrameUpdate(0.5f);
  EXPECT_EQ(perSecond, 1);
  manager->UnregisterUpdatePerSecond(LuaManager::Action::Of<&Counter::Tick>(&counter));
}

// The cache key is the pair of script and function name, and the cached value is whatever the
// global CSharpCallLuaMethod was when that pair was first called. A script that replaces the
// global later is seen only by pairs not called before.
TEST_F(LuaHostTest, CallByNameLooksTheGlobalUpOncePerKey) {
  Start(std::string(kRecordingEntry) + R"(
    got = {}
    function CSharpCallLuaMethod(script, fn, argv) got[#got + 1] = script .. '.' .. fn .. ':' .. table.concat(argv, ',') end
  )");
  // The arguments reach Lua as one array table, so table.concat gives "1,x". An empty list still
  // arrives as a table, which is why the second call logs "Shop.Open:" with nothing after the
  // colon.
  manager->CSharpCallLuaMethod("Shop", "Open", {int64_t{1}, std::string("x")});
  Lua("function CSharpCallLuaMethod() got[#got + 1] = 'replaced' end");
  manager->CSharpCallLuaMethod("Shop", "Open", {});      // cached: the first function
  manager->CSharpCallLuaMethod("Shop", "Close", {true});  // new key: looked up now
  EXPECT_EQ(Eval("table.concat(got, ' ')"), "Shop.Open:1,x Shop.Open: replaced");
  // Three calls were made with two distinct pairs, Shop.Open and Shop.Close.
  EXPECT_EQ(manager->CachedCallCount(), 2u);
}

// The same pair A, B is called in both environments. A cache entry surviving the restart would run
// the first function again, and "which" would not become 'second'.
TEST_F(LuaHostTest, NewInitializeGetsANewEnvironmentAndAFreshCallCache) {
  Start(std::string(kRecordingEntry) + "function CSharpCallLuaMethod() which = 'first' end");
  manager->CSharpCallLuaMethod("A", "B", {});
  EXPECT_EQ(Eval("which"), "first");
  manager->Shutdown();
  Start(std::string(kRecordingEntry) + "function CSharpCallLuaMethod() which = 'second' end");
  EXPECT_EQ(manager->CachedCallCount(), 0u);  // the old handles pointed into the closed environment
  manager->CSharpCallLuaMethod("A", "B", {});
  EXPECT_EQ(Eval("which"), "second");
  EXPECT_TRUE(errors.empty());
}

TEST_F(LuaHostTest, NewestManagerWinsAndTheOldOneShutsDown) {
  // The old scripts say goodbye through the log (their environment closes with them).
  Start(std::string(kRecordingEntry) + "function LuaDestroy() error('old LuaDestroy ran') end");
  engine::SceneObject* second = eng.CreateObject("LuaManager2");
  // Adding the component is enough to take over Instance; the new manager has not been initialized
  // at this point.
  LuaManager* newer = second->AddComponent<LuaManager>();
  EXPECT_EQ(LuaManager::Instance(), newer);
  // The reference is taken while the old manager is still alive, so that it can report the
  // destruction afterwards; the raw pointer could not.
  engine::Ref<LuaManager> old(manager);
  eng.FlushDestroyed();
  EXPECT_FALSE(old);  // its scene object was destroyed
  EXPECT_TRUE(ErrorContains("old LuaDestroy ran"));
  // The fixture's pointers still name the destroyed pair, so they are moved to the survivor.
  manager = newer;
  managerObject = second;
}

// A host function called by a script destroys the manager: its environment cannot close
// under the running call, so it closes once the call has returned.
TEST_F(LuaHostTest, ManagerDestroyedFromInsideAScriptCallClosesItsEnvironmentLater) {
  Start(kRecordingEntry);
  // The flush runs inside the callback, so the manager is destroyed while the Lua call that
  // triggered it is still on the stack.
  std::function<void()> destroyNow = [this] {
    eng.Destroy(managerObject);
    eng.FlushDestroyed();
  };
  manager->Environment()->SetGlobal("destroyNow", destroyNow);
  // The statement after destroyNow() needs a live environment, so a status of Ok shows that the
  // close waited for the chunk to finish.
  ASSERT_EQ(manager->Environment()->DoString("destroyNow() after = 'still running'", "t"), script::CallStatus::Ok);
  EXPECT_EQ(LuaManager::Instance(), nullptr);
  EXPECT_EQ(LuaManager::PendingEnvironmentCloses(), 0u);  // closed now that the call is over
  managerObject = eng.CreateObject("LuaManager");
  manager = managerObject->AddComponent<LuaManager>();
}

TEST_F(LuaHostTest, MemoryCapComesFromTheSettings) {
  // The limit is read during Initialize. It therefore has to be set before Start, and clearing it
  // right afterwards keeps it from leaking into other tests without lifting the cap of the running
  // environment.
  Settings::Instance().Set("LUA_MEMORY_LIMIT_MB", "8");
  Start(std::string(kRecordingEntry) + "function LuaUpdate() local t = {} for i = 1, 1e8 do t[i] = i end end");
  Settings::Instance().Clear();
  manager->FrameUpdate(0.1f);
  EXPECT_TRUE(ErrorContains("not enough memory"));
  // The cap is in bytes, 8 << 20 = 8388608, and the usage must stay within it even after the
  // failed allocation.
  EXPECT_LE(manager->Environment()->MemoryUsed(), size_t{8} << 20);
}

TEST_F(LuaHostTest, BadLuaSettingsAreClearErrorsNotNoCap) {
  // The values break different rules: no digits, a trailing space, a fraction, a sign, and a size
  // too big for 64 bits. 17592186044416 MB is exactly 2^64 bytes, so one MB more would wrap round
  // to a cap of 1 MB if the product were not checked.
  const char* values[] = {"abc", "64 ", "1.5", "-1", "17592186044417", ""};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    errors.clear();
    Settings::Instance().Set("LUA_MEMORY_LIMIT_MB", value);
    // A refused setting leaves the same manager ready for another Initialize, which the loop and
    // the final Start rely on.
    Start(kRecordingEntry);
    EXPECT_FALSE(manager->Initialized());
    EXPECT_TRUE(ErrorContains("setting LUA_MEMORY_LIMIT_MB must be a whole number of MB"));
  }
  // 17592186044415 MB is 2^64 - 2^20 bytes and still fits. With the memory limit accepted, the
  // failure below can come only from the collector setting.
  Settings::Instance().Set("LUA_MEMORY_LIMIT_MB", "17592186044415");  // the largest that fits
  Settings::Instance().Set("LUA_GC_STEP_KB", "1048577");
  Start(kRecordingEntry);
  EXPECT_FALSE(manager->Initialized());
  EXPECT_TRUE(ErrorContains("setting LUA_GC_STEP_KB"));
  Settings::Instance().Clear();
  Start(kRecordingEntry);
  EXPECT_TRUE(manager->Initialized());
}

// The pair s, f is already cached and s, g is not, so both the cached path and the lookup path are
// tried after Shutdown. The counter is still readable then and must stay at 1.
TEST_F(LuaHostTest, CallByNameNeverEntersAShutDownEnvironment) {
  Start(std::string(kRecordingEntry) + "hits = 0 function CSharpCallLuaMethod() hits = hits + 1 end");
  manager->CSharpCallLuaMethod("s", "f", {});
  EXPECT_EQ(Eval("hits"), "1");
  manager->Shutdown();
  errors.clear();
  manager->CSharpCallLuaMethod("s", "f", {});
  manager->CSharpCallLuaMethod("s", "g", {});
  EXPECT_EQ(Eval("hits"), "1");
  EXPECT_TRUE(ErrorContains("CSharpCallLuaMethod(s, f): the scripts are not running"));
}

// Numbers from scripts at the export rows: refused with Lua's text, never wrapped.
TEST_F(LuaHostTest, IntegerArgumentsOutOfRangeAreRefused) {
  Start(kRecordingEntry);
  // 2^31 is one above the largest 32-bit integer, 0/0 is NaN and has no integer form, and 2^40 is
  // far out of range. The operator ^ yields a float, so ok4 also shows that a float with a whole
  // value in range, 2147483647.0, is accepted. select(2, ...) skips pcall's false and keeps the
  // message.
  Lua(R"(
    local db = SQLiteHelper.SQLiteDatabase.Create("numbers.db")
    r1 = select(2, pcall(Base32.Encode, 2^31))
    r2 = select(2, pcall(Base32.Encode, 0/0))
    r3 = select(2, pcall(function() return db:CreateInt32Parameter(":a", 2^40) end))
    ok4 = pcall(Base32.Encode, 2^31 - 1)
  )");
  EXPECT_NE(Eval("r1").find("bad argument #1 to 'Base32.Encode' (value out of range)"), std::string::npos) << Eval("r1");
  EXPECT_NE(Eval("r2").find("bad argument #1 to 'Base32.Encode' (number has no integer representation)"), std::string::npos)
      << Eval("r2");
  EXPECT_NE(Eval("r3").find("SQLiteHelper.SQLiteDatabase.CreateInt32Parameter' (value out of range)"), std::string::npos)
      << Eval("r3");
  EXPECT_EQ(Eval("ok4"), "true");
}

// The error names the class the script holds and where the script used it.
TEST_F(LuaHostTest, ErrorsOnDestroyedObjectsNameTheClassAndTheLine) {
  // The recorder's CreateLuaComponentByName returns nil for names missing from classes, so an
  // empty class is registered first to let AddLuaComponent succeed.
  Start(std::string(kRecordingEntry) + "classes.Bare = {}");
  Lua(R"(go = SceneObject('doomed') comp = go:AddLuaComponent('Bare'))");
  eng.Destroy(eng.Find("doomed"));
  eng.FlushDestroyed();
  Lua("ok, e = pcall(function()\n  return comp.enabled\nend)\nok2, e2 = pcall(function() comp:GetLuaTable() end)");
  EXPECT_EQ(Eval("e"), "[string \"test\"]:2: attempt to use a destroyed LuaComponent (LuaComponent.enabled)");
  EXPECT_EQ(Eval("e2"), "[string \"test\"]:4: attempt to use a destroyed LuaComponent (LuaComponent.GetLuaTable)");
}

// Widget writes a script repeats every frame keep every check of the first one: wrong types,
// NaN, and a widget destroyed meanwhile.
TEST_F(LuaHostTest, RepeatedWidgetWritesKeepTheirChecks) {
  Start(kRecordingEntry);
  // The last pass of the loop has i = 5, so value is 0.5 and isOn is 5 % 2 == 0, false. The
  // widgets are globals because Try compiles its code as a separate chunk, which cannot see
  // locals. Try strips the "t:1: " position, and its outer parentheses drop the replacement count
  // that gsub also returns.
  Lua(R"(
    go = SceneObject.CreateUI('dial')
    slider, toggle = go:AddComponent('Slider'), go:AddComponent('Toggle')
    for i = 1, 5 do slider.value = i / 10 toggle.isOn = i % 2 == 0 end
    r = string.format('%.1f %s', slider.value, tostring(toggle.isOn))
    function Try(code) local ok, e = pcall(load(code, '=t')) return (tostring(e):gsub('^t:%d+: ', '')) end
    bad1, bad2, bad3 = Try('slider.value = "x"'), Try('toggle.isOn = 1'), Try('slider.value = 0/0')
  )");
  EXPECT_EQ(Eval("r"), "0.5 false");
  EXPECT_EQ(Eval("bad1"), "invalid arguments to Slider.value!");
  EXPECT_EQ(Eval("bad2"), "invalid arguments to Toggle.isOn!");
  EXPECT_NE(Eval("bad3").find("Slider.value: expected a finite number"), std::string::npos) << Eval("bad3");
  eng.Destroy(eng.Find("dial"));
  eng.FlushDestroyed();
  Lua("gone1, gone2 = Try('slider.value = 0.5'), Try('toggle.isOn = true')");
  EXPECT_EQ(Eval("gone1"), "attempt to use a destroyed Slider (Slider.value)");
  EXPECT_EQ(Eval("gone2"), "attempt to use a destroyed Toggle (Toggle.isOn)");
}

TEST_F(LuaHostTest, MemoryCapAppliesToTheScripts) {
  // The options must be set before Start, since that creates the environment they apply to.
  manager->SetEnvOptions({.memoryLimit = 8 * 1024 * 1024});
  Start(std::string(kRecordingEntry) + "function LuaUpdate() local t = {} for i = 1, 1e8 do t[i] = i end end");
  manager->FrameUpdate(0.1f);
  EXPECT_TRUE(ErrorContains("not enough memory"));
  // Running out of memory is an ordinary script error: it ends the frame's LuaUpdate but leaves
  // the manager running.
  EXPECT_TRUE(manager->Initialized());
}

}  // namespace
}  // namespace lua::test

namespace lua::test {
namespace {

// Scripts may delete files only under the writable directory.
TEST_F(LuaHostTest, RemoveFileIsConfinedToTheWritableDirectory) {
  // The fixture has made dataDir the persistent data path, so it is the writable directory here.
  const gorse::test::TempDir& writable = dataDir;
  gorse::test::TempDir outside;
  std::ofstream(writable / "cache.txt") << "x";
  std::ofstream(outside / "keep.txt") << "x";
  Start(kRecordingEntry);
  manager->Environment()->SetGlobal("inside", (writable / "cache.txt").string());
  manager->Environment()->SetGlobal("outsideFile", (outside / "keep.txt").string());
  // This path begins with the writable directory and then climbs out through "..", so comparing
  // prefixes without resolving the path would accept it.
  manager->Environment()->SetGlobal("sneaky", (writable / ".." / outside.path().filename() / "keep.txt").string());
  Lua("a = FileHelper.RemoveFile(inside) b = FileHelper.RemoveFile(outsideFile) c = FileHelper.RemoveFile(sneaky)");
  EXPECT_EQ(Eval("a"), "true");
  EXPECT_EQ(Eval("b"), "false");
  EXPECT_EQ(Eval("c"), "false");
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(writable / "cache.txt"));
  EXPECT_TRUE(ErrorContains("RemoveFile refused"));
  EXPECT_EQ(Eval("PathHelper.GetWritablePath()"), PathHelper::GetWritablePath());
}

}  // namespace
}  // namespace lua::test

namespace lua::test {
namespace {

TEST_F(LuaHostTest, ScriptsSeeTheExportListButNotTheManager) {
  Start(kRecordingEntry);
  // The dotted name is looked up as a table inside a table, so it checks the nesting as well as
  // the class.
  for (const char* name : {"Crypt", "Base32", "SQLiteHelper.SQLiteDatabase", "LuaEventTrigger", "AssetRefContainer",
                           "PathHelper", "FileHelper", "PointerEventDataExt", "Time"}) {
    EXPECT_EQ(Eval("type(" + std::string(name) + ")"), "table") << name;
  }
  EXPECT_EQ(Eval("LuaManager"), "nil");
  std::vector<std::string> names = lua::ExportList().Names();
  // Sorting brings equal names together, which adjacent_find needs to detect a duplicate.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a class is registered twice";
}

// A host that owns its registry: the environment keeps the classes it installed, and the
// process-wide list used by another environment at the same time is not disturbed.
TEST_F(LuaHostTest, AManagerWithARegistryOfItsOwn) {
  script::LuaEnv other;
  ASSERT_TRUE(other.Install(lua::ExportList()));
  {
    // The registry dies at the end of this block while the environment built from it lives on, so
    // the object calls below would fail if the environment still depended on it.
    script::Registry own;
    lua::AddExportRows(own);
    manager->SetRegistry(&own);
    Start(kRecordingEntry);
  }
  // The manager was given a pointer to the registry that has just gone out of scope; this replaces
  // it.
  manager->SetRegistry(nullptr);
  Lua("go = SceneObject('made') trig = go:AddLuaEventTrigger() name = go.name en = trig.enabled");
  EXPECT_EQ(Eval("name .. tostring(en)"), "madetrue");
  // The same scene object is handed to the second environment, which must resolve its name and its
  // trigger through the shared list.
  ASSERT_TRUE(other.SetGlobal("go", eng.Find("made")));
  ASSERT_EQ(other.DoString("n = go.name t = go:GetLuaEventTrigger().enabled", "other"), script::CallStatus::Ok);
  EXPECT_EQ(other.Globals().Get<std::string>("n").value_or(""), "made");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace lua::test

namespace lua::test {
namespace {

// In the "MapEditor" scene no loader is installed: require relies on the bridge's own search.
TEST_F(LuaHostTest, MapEditorSceneInstallsNoLoader) {
  eng.scenes().RegisterScene("MapEditor", [](engine::Scene&) {});
  eng.scenes().LoadScene("MapEditor");
  // Loading a scene is only a request until the pending work is processed. The scene must be
  // active before Start, which is when the manager decides about its loader.
  eng.scenes().ProcessPending();
  ASSERT_EQ(eng.scenes().activeScene()->name(), "MapEditor");
  LuaAssetsMap map;
  // The module is in the map under the right key, so a failing require means that the map was not
  // consulted.
  map["Assets/Scripts/Lua/m.lua.bytes"] = Bytes("return 1");
  Start(std::string(kRecordingEntry) + "ok, err = pcall(require, 'm')", std::move(map));
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_EQ(Eval("err").find("host's script loaders"), std::string::npos);  // no host loader asked
}

}  // namespace
}  // namespace lua::test
