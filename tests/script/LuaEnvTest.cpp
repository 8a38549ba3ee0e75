// The environment: chunks, errors with tracebacks, loaders, built-ins, memory cap, recursion,
// __gc errors, os.exit, handles and their lifetime.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "tests/script/ScriptTestSupport.h"

namespace script {
namespace {

using test::ErrorLog;
using test::GlobalText;
using test::RunLua;

TEST(LuaEnvTest, ErrorIsLoggedWithTextAndTraceback) {
  ErrorLog log;
  LuaEnv env;
  EXPECT_EQ(env.DoString("local function inner() error('boom') end\ninner()", "main"), CallStatus::Error);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], "[string \"main\"]:1: boom");
  EXPECT_NE(log.stacks[0].find("stack traceback:"), std::string::npos);
  EXPECT_NE(log.stacks[0].find("inner"), std::string::npos);
  EXPECT_EQ(env.ErrorCount(), 1u);
}

TEST(LuaEnvTest, SyntaxErrorAtLoadIsReported) {
  ErrorLog log;
  LuaEnv env;
  // The chunk fails to compile, so nothing of it runs; the failure gives the same status and log
  // path as a runtime error.
  EXPECT_EQ(env.DoString("x = = 1", "broken"), CallStatus::Error);
  EXPECT_TRUE(log.Contains("[string \"broken\"]:1:"));
}

TEST(LuaEnvTest, NonStringErrorObjectsAreDescribed) {
  ErrorLog log;
  LuaEnv env;
  // Lua adds a position only to string errors, so neither text below starts with one. The first
  // table has no __tostring and gets a description; the second is converted by its own.
  env.DoString("error({})", "t");
  env.DoString("error(setmetatable({}, {__tostring = function() return 'custom' end}))", "t");
  ASSERT_EQ(log.texts.size(), 2u);
  EXPECT_EQ(log.texts[0], "(error object is a table value)");
  EXPECT_EQ(log.texts[1], "custom");
}

TEST(LuaEnvTest, GlobalFunctionCalledWithHostValues) {
  LuaEnv env;
  RunLua(env, "function add(a, b) return a + b end  function greet(n) last = 'hi ' .. n end");
  LuaFunction add = env.GetGlobalFunction("add");
  ASSERT_TRUE(add);
  EXPECT_EQ(add.Invoke<int>(2, 3), 5);
  // The result is dereferenced to reach the number; 0.5, 0.25 and their sum 0.75 are exact in
  // binary.
  EXPECT_DOUBLE_EQ(*add.Invoke<double>(0.5, 0.25), 0.75);
  LuaFunction greet = env.GetGlobalFunction("greet");
  EXPECT_EQ(greet.Call(std::string("bob")), CallStatus::Ok);
  EXPECT_EQ(GlobalText(env, "last"), "hi bob");
  EXPECT_FALSE(env.GetGlobalFunction("missing"));
  // The greet call above set this global to the string "hi bob", so the name exists but gives an
  // empty handle.
  EXPECT_FALSE(env.GetGlobalFunction("last"));  // not a function
}

TEST(LuaEnvTest, TableFieldsGetAndSet) {
  LuaEnv env;
  // A key absent from the table is answered by __index with the key plus "!", which shows whether
  // a read goes through metamethods.
  RunLua(env, "t = setmetatable({a = 1}, {__index = function(_, k) return k .. '!' end})");
  LuaTable t(env.GetGlobal("t"));
  EXPECT_EQ(t.Get<int>("a"), 1);
  EXPECT_EQ(t.Get<std::string>("zz"), "zz!");  // metamethods count
  EXPECT_TRUE(t.Set("b", std::string("two")));
  EXPECT_EQ(GlobalText(env, "t.b"), "two");
  EXPECT_TRUE(t.SetNil("a"));
  // rawget is needed because a plain t.a would now reach __index and give "a!" instead of nil.
  EXPECT_EQ(GlobalText(env, "rawget(t, 'a')"), "nil");
}

TEST(LuaEnvTest, LoaderServesRequireAndMissingModuleIsNotFound) {
  LuaEnv env;
  std::vector<std::string> asked;
  // A loader maps a module name to its source text, or to nullopt when it doesn't have the module.
  // Each request is recorded so that the test can count them.
  env.AddLoader([&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    if (name == "a.b") return std::string("return {v = 42}");
    return std::nullopt;
  });
  RunLua(env, "m = require('a.b'); again = require('a.b') == m");
  EXPECT_EQ(GlobalText(env, "m.v"), "42");
  EXPECT_EQ(GlobalText(env, "again"), "true");
  // Must be checked before the next require, since asking for 'nope.x' adds a second entry.
  EXPECT_EQ(asked.size(), 1u);  // require's own table keeps the module
  RunLua(env, "ok, err = pcall(require, 'nope.x')");
  EXPECT_EQ(GlobalText(env, "ok"), "false");
  std::string err = GlobalText(env, "err");
  EXPECT_NE(err.find("module 'nope.x' not found"), std::string::npos) << err;
  EXPECT_NE(err.find("no module 'nope.x' in the host's script loaders"), std::string::npos) << err;
}

TEST(LuaEnvTest, ModuleWithSyntaxErrorReportsItsName) {
  LuaEnv env;
  // Answers any name with source that cannot compile. The error then carries both require's own
  // text with the module name and the parser's position, in a chunk named after the module.
  env.AddLoader([](std::string_view) -> std::optional<std::string> { return std::string("return +"); });
  RunLua(env, "ok, err = pcall(require, 'bad.mod')");
  EXPECT_NE(GlobalText(env, "err").find("error loading module 'bad.mod'"), std::string::npos);
  EXPECT_NE(GlobalText(env, "err").find("bad.mod:1:"), std::string::npos);
}

// Follows the lua_CFunction protocol: the new table is at -2 once 7 is pushed, lua_setfield pops
// the 7, and returning 1 hands the table on top to the caller.
int OpenTestModule(lua_State* L) {
  lua_newtable(L);
  lua_pushinteger(L, 7);
  lua_setfield(L, -2, "seven");
  return 1;
}

TEST(LuaEnvTest, BuiltinModuleIsFoundBeforeLoaders) {
  LuaEnv env;
  // This loader would answer for 'testmod' as well, but with a string, whose field seven is nil;
  // reading 7 below proves that the builtin came first.
  env.AddLoader([](std::string_view) -> std::optional<std::string> { return std::string("return 'loader'"); });
  env.AddBuiltin("testmod", &OpenTestModule);
  RunLua(env, "x = require 'testmod'");
  EXPECT_EQ(GlobalText(env, "x.seven"), "7");
}

TEST(LuaEnvTest, NativeModulesCannotBeLoaded) {
  LuaEnv env;
  RunLua(env, "n = #package.searchers; cp = package.cpath; p = package.path; ll = type(package.loadlib)");
  EXPECT_EQ(GlobalText(env, "n"), "2");  // preload, host loaders: nothing on the disk
  EXPECT_EQ(GlobalText(env, "cp"), "");
  EXPECT_EQ(GlobalText(env, "p"), "");
  EXPECT_EQ(GlobalText(env, "ll"), "nil");
}

TEST(LuaEnvTest, MemoryCapGivesNotEnoughMemoryAndHostSurvives) {
  ErrorLog log;
  // The cap is 4194304 bytes, small enough for the script below to reach quickly.
  LuaEnv env(EnvOptions{.memoryLimit = 4 * 1024 * 1024});
  // Appending i makes each string distinct, and t keeps them all reachable, so collection can't
  // free them and the cap is met long before the loop ends.
  EXPECT_EQ(env.DoString("local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(64) .. i end", "hog"), CallStatus::Error);
  EXPECT_TRUE(log.Contains("not enough memory"));
  EXPECT_LE(env.MemoryUsed(), 4u * 1024 * 1024);
  // The garbage goes, the environment keeps working.
  env.Tick();
  // The failed chunk has ended and its local t is unreachable, so a full collection can free the
  // strings and leave room for new work.
  RunLua(env, "collectgarbage() ok = 1 + 1");
  EXPECT_EQ(GlobalText(env, "ok"), "2");
}

TEST(LuaEnvTest, RunawayRecursionIsALuaError) {
  ErrorLog log;
  LuaEnv env;
  // The "+ 1" keeps the call from being a tail call. With a plain "return f(n + 1)" Lua would
  // reuse the frame and loop forever without filling the stack.
  EXPECT_EQ(env.DoString("local function f(n) return f(n + 1) + 1 end f(1)", "rec"), CallStatus::Error);
  EXPECT_TRUE(log.Contains("stack overflow"));
  // Through C boundaries (metamethods) as well.
  EXPECT_EQ(env.DoString("local t = setmetatable({}, {__index = function(t, k) return t[k] end}) local _ = t.x", "rec2"),
            CallStatus::Error);
  EXPECT_TRUE(log.Contains("stack overflow"));
  RunLua(env, "alive = true");
}

TEST(LuaEnvTest, ErrorInGcIsReportedByHousekeeping) {
  ErrorLog log;
  LuaEnv env;
  // Nothing refers to the table after this statement, so its finalizer runs in some later
  // collection, outside any call whose status could carry the error.
  RunLua(env, "setmetatable({}, {__gc = function() error('gc boom') end})");
  // The number of ticks a collection takes isn't fixed, so the loop ends as soon as the error is
  // logged and gives up after 200. The full collection below then finalizes the table if it is
  // still waiting.
  for (int i = 0; i < 200 && !log.Contains("gc boom"); ++i) env.Tick();
  RunLua(env, "collectgarbage()");
  EXPECT_TRUE(log.Contains("gc boom"));
}

TEST(LuaEnvTest, OsExitRecordsTheCodeWithoutEndingTheProcess) {
  ErrorLog log;
  LuaEnv env;
  // os.exit stops the chunk with a status of its own, neither Ok nor Error, so nothing is logged
  // or counted.
  EXPECT_EQ(env.DoString("os.exit(3)", "exit"), CallStatus::Exit);
  EXPECT_EQ(env.ExitCode(), 3);
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(env.ErrorCount(), 0u);
  LuaEnv other;
  other.DoString("os.exit(false)", "exit");
  // In Lua, false stands for failure, which becomes code 1. The code is kept per environment, so
  // this needs a second one.
  EXPECT_EQ(other.ExitCode(), 1);
}

TEST(LuaEnvTest, HandleOutlivingItsEnvironmentHoldsNothing) {
  ErrorLog log;
  // Declared outside the block below so that it outlives the environment its value comes from.
  LuaFunction kept;
  {
    LuaEnv env;
    RunLua(env, "function f() end");
    kept = env.GetGlobalFunction("f");
    EXPECT_TRUE(kept);
  }
  EXPECT_FALSE(kept);
  // Calling the emptied handle is still permitted: it returns Error and logs that the environment
  // is closed.
  EXPECT_EQ(kept.Call(), CallStatus::Error);
  EXPECT_TRUE(log.Contains("closed"));
}

TEST(LuaEnvTest, HandleKeepsItsValueAliveUntilTheLastCopyGoes) {
  LuaEnv env;
  // Mode 'v' makes the table's values weak: weak[1] doesn't keep the function alive and turns nil
  // once the global and the handles are gone, so it serves as a probe.
  RunLua(env, "weak = setmetatable({}, {__mode = 'v'}) weak[1] = function() end f = weak[1]");
  {
    LuaFunction a = env.GetGlobalFunction("f");
    LuaFunction b = a;  // copies share one registry slot
    a.Reset();
    // With the global cleared and a reset, b is the only thing left holding the function, which
    // must survive the collections.
    RunLua(env, "f = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(GlobalText(env, "weak[1] ~= nil"), "true");
  }
  // b went out of scope with the block, so its reference is gone and the function can be
  // collected.
  RunLua(env, "collectgarbage() collectgarbage()");
  EXPECT_EQ(GlobalText(env, "weak[1] ~= nil"), "false");
}

TEST(LuaEnvTest, UnbalancedHostStackIsDetectedAndCallsStaySafe) {
  ErrorLog log;
  LuaEnv env;
  RunLua(env, "function f() error('inner') end");
  LuaFunction f = env.GetGlobalFunction("f");
  // f was fetched before this and isn't lost with the stack's contents. The next Tick notices the
  // changed height.
  lua_settop(env.State(), 0);  // host code breaking the rule
  env.Tick();
  EXPECT_TRUE(log.Contains("unbalanced"));
  EXPECT_EQ(f.Call(), CallStatus::Error);  // still a clean, reported error
  EXPECT_TRUE(log.Contains("inner"));
  // The failed call must leave the stack as it found it, here empty.
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

class ThreadTest : public ::testing::Test {
 protected:
  // With the assertion on, a wrong-thread call would end the process; with it off, the call
  // returns a status that the test can check.
  void SetUp() override { SetAssertOnWrongThread(false); }
  // The setting isn't part of an environment, so it is put back to the build's default for the
  // tests that run after this one.
  void TearDown() override { SetAssertOnWrongThread(AssertDefault()); }
  static bool AssertDefault() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
  }
};

TEST_F(ThreadTest, CallFromAnotherThreadIsRefused) {
  ErrorLog log;
  LuaEnv env;
  RunLua(env, "calls = 0 function f() calls = calls + 1 end");
  LuaFunction f = env.GetGlobalFunction("f");
  CallStatus status = CallStatus::Ok;
  // join() comes before status is read, so the write in the thread is finished and visible, and
  // the two threads never use f at the same time.
  std::thread([&] { status = f.Call(); }).join();
  EXPECT_EQ(status, CallStatus::Refused);
  EXPECT_TRUE(log.Contains("Lua call refused"));
  // The counter is still 0, so the refusal came before any of the function's code ran. The same
  // handle then works from this thread.
  EXPECT_EQ(GlobalText(env, "calls"), "0");
  EXPECT_EQ(f.Call(), CallStatus::Ok);
  EXPECT_EQ(GlobalText(env, "calls"), "1");
}

TEST_F(ThreadTest, HandleDroppedOffThreadIsReleasedByHousekeeping) {
  LuaEnv env;
  RunLua(env, "function f() end");
  // Held by pointer so that the other thread can run the handle's destructor through reset().
  auto f = std::make_unique<LuaFunction>(env.GetGlobalFunction("f"));
  std::thread([&] { f.reset(); }).join();
  // The release was only queued by the other thread; Tick on this thread carries it out and
  // empties the queue.
  EXPECT_EQ(env.PendingReleases(), 1u);
  env.Tick();
  EXPECT_EQ(env.PendingReleases(), 0u);
}

#ifndef NDEBUG
TEST(ThreadDeathTest, DebugBuildsAssertOnAWrongThreadCall) {
  // The threadsafe style runs the test binary afresh for the child process instead of continuing
  // from a fork, which suits a body that starts threads. The assertion switched on inside the
  // child doesn't affect this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SetAssertOnWrongThread(true);
        LuaEnv env;
        env.DoString("function f() end", "t");
        LuaFunction f = env.GetGlobalFunction("f");
        std::thread([&] { f.Call(); }).join();
      },
      "Lua entered off the main thread");
}
#endif

}  // namespace
}  // namespace script
