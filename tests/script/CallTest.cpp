// Calling script functions and telling the outcome (TryCall / TryInvoke), variants across the
// boundary, and fields whose Lua value is built once per object.
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace callfixture {

using Value = std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<std::byte>>;
using Narrow = std::variant<int32_t, double>;

struct Sheet : std::enable_shared_from_this<Sheet> {
  // The values are picked so that a Lua read names one cell: rows[1][0] here is s.rows[2][1] in a
  // script, which counts from 1, and holds 3.
  std::vector<std::vector<int>> rows{{1, 2}, {3, 4}};
  std::vector<std::string> names{"a", "b"};
};

struct Host {
  static std::string Kind(const Value& v) {
    // The names stand in the order of the alternatives of Value, because index() selects the
    // entry: an int64_t has index 2 and gives "int". A change to the variant's order or length
    // must be made here too.
    static const char* kinds[] = {"nil", "bool", "int", "double", "string", "bytes"};
    return kinds[v.index()];
  }
  static Value Echo(const Value& v) { return v; }
  static std::string NarrowKind(const Narrow& v) { return v.index() == 0 ? "int32" : "double"; }
};

}  // namespace callfixture

namespace script {
namespace {

using namespace callfixture;
using test::GlobalText;
using test::RunLua;

// Shared by the whole file and overwritten by each Host.CallBack, so a test reads the report of
// the last callback it ran.
CallReport g_report;

const Registry& CallRegistry() {
  // Built on first use and never deleted, so the one registry serves the environment of each test
  // and stays valid until the process ends.
  static Registry* registry = [] {
    auto* r = new Registry();
    r->Add(ClassBinding<Host>("Host")
               .Static("Kind", &Host::Kind)
               .Static("Echo", &Host::Echo)
               .Static("NarrowKind", &Host::NarrowKind)
               // The host calls the function it was given, from inside this call, and keeps the report.
               .Static("CallBack", [](LuaFunction fn) {
                 // The 42 arrives as the callback's parameter, and the script gets only the Ok()
                 // flag back; the full report is left in g_report for the C++ side.
                 g_report = fn.TryCall(42);
                 return g_report.Ok();
               })
               .Static("MakeSheet", [] { return std::make_shared<Sheet>(); }));
    r->Add(ClassBinding<Sheet>("Sheet").CachedField("rows", &Sheet::rows).CachedField("names", &Sheet::names));
    return r;
  }();
  return *registry;
}

class CallTest : public ::testing::Test {
 protected:
  // Runs before each test body, so Host and Sheet exist by the first script. The log is declared
  // before env and so is built first and destroyed last, covering the environment's whole life.
  CallTest() { EXPECT_TRUE(env.Install(CallRegistry())); }
  test::ErrorLog log;
  LuaEnv env;
};

TEST_F(CallTest, TryInvokeTellsResultErrorAndYieldWithoutLogging) {
  RunLua(env, R"(
    function add(a, b) return a + b end
    function fail() error('no luck') end
    function yields() coroutine.yield(1) end
  )");
  CallResult<int> sum = env.GetGlobalFunction("add").TryInvoke<int>(2, 3);
  EXPECT_TRUE(sum.Ok());
  EXPECT_EQ(sum.value, 5);

  CallReport failed = env.GetGlobalFunction("fail").TryCall();
  EXPECT_EQ(failed.status, CallStatus::Error);
  EXPECT_NE(failed.error.message.find("no luck"), std::string::npos) << failed.error.message;
  EXPECT_NE(failed.error.traceback.find("stack traceback:"), std::string::npos);
  EXPECT_FALSE(failed.yielded);

  // A yield out of the called function counts as an Error too; the yielded flag is what separates
  // it from the failure above, where it is false.
  CallReport yielded = env.GetGlobalFunction("yields").TryCall();
  EXPECT_EQ(yielded.status, CallStatus::Error);
  EXPECT_TRUE(yielded.yielded);

  // The message after << is evaluated only when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();  // the caller decides what to report
  // Reporting is a separate step: two calls have failed by now, yet the count becomes 1 because
  // only this error is handed over.
  env.GetGlobalFunction("fail").Report(failed.error);
  EXPECT_TRUE(log.Contains("no luck"));
  EXPECT_EQ(env.ErrorCount(), 1u);

  // A default-constructed handle holds no function, and calling it still yields an Error with a
  // text.
  CallReport empty = LuaFunction().TryCall();
  EXPECT_EQ(empty.status, CallStatus::Error);
  EXPECT_FALSE(empty.error.message.empty());
}

TEST_F(CallTest, FromInsideAHostCallTheFunctionRunsOnTheCallersCoroutine) {
  RunLua(env, R"(
    local co = coroutine.create(function()
      local ok = Host.CallBack(function(n) seen = n; yieldError = select(2, pcall(coroutine.yield)) end)
      return ok
    end)
    resumed, ok = coroutine.resume(co)
    plain = Host.CallBack(function() coroutine.yield() end)
  )");
  EXPECT_EQ(GlobalText(env, "resumed"), "true");
  // The pcall inside the callback catches the refused yield, so the function returns normally,
  // TryCall is Ok and CallBack gives true.
  EXPECT_EQ(GlobalText(env, "ok"), "true");
  EXPECT_EQ(GlobalText(env, "seen"), "42");
  // Lua's own text for a yield from a coroutine that a C call blocks: it ran on that coroutine.
  EXPECT_EQ(GlobalText(env, "yieldError"), "attempt to yield across a C-call boundary");
  // This callback has no pcall around its yield, so the failure reaches TryCall and CallBack
  // returns false. It ran last, so g_report below describes it.
  EXPECT_EQ(GlobalText(env, "plain"), "false");
  EXPECT_TRUE(g_report.yielded);
}

TEST_F(CallTest, VariantsPickTheAlternativeByLuaType) {
  // The Lua subtype decides, not the numeric value: 7 is an integer and 7.0 a float, and 2^62 is a
  // float because ^ always produces one, although int64_t could hold it.
  struct Case {
    const char* expr;
    const char* kind;
  } cases[] = {
      {"nil", "nil"},     {"true", "bool"},      {"7", "int"},       {"7.0", "double"}, {"0.5", "double"},
      {"2^62", "double"}, {"'text'", "string"},  {"math.maxinteger", "int"},
  };
  for (const auto& c : cases) {
    RunLua(env, std::string("k = Host.Kind(") + c.expr + ")");
    EXPECT_EQ(GlobalText(env, "k"), c.kind) << c.expr;
  }
  // A missing argument is taken like an explicit nil and selects std::monostate.
  RunLua(env, "k = Host.Kind()");
  EXPECT_EQ(GlobalText(env, "k"), "nil");
  // A table matches none of the alternatives, so the call raises an error, which pcall turns into
  // false.
  RunLua(env, "ok = pcall(Host.Kind, {})");
  EXPECT_EQ(GlobalText(env, "ok"), "false");
  RunLua(env, "e1 = Host.Echo(3) e2 = Host.Echo(2.5) e3 = Host.Echo('s') e4 = Host.Echo(nil) e5 = Host.Echo(false)");
  EXPECT_EQ(GlobalText(env, "math.type(e1) .. math.type(e2) .. e3 .. tostring(e4) .. tostring(e5)"),
            "integerfloatsnilfalse");
  // An integer alternative that cannot hold the value leaves it to the floating one.
  RunLua(env, "a = Host.NarrowKind(5) b = Host.NarrowKind(2^40 // 1) c = Host.NarrowKind(0.5)");
  // 5 fits int32_t; 2^40 is 1099511627776, past the int32_t maximum of 2147483647; 0.5 has a
  // fraction. The last two therefore land in double.
  EXPECT_EQ(GlobalText(env, "a .. ' ' .. b .. ' ' .. c"), "int32 double double");
}

TEST_F(CallTest, CachedFieldsGiveTheSameTableUntilWritten) {
  RunLua(env, R"(
    s = Host.MakeSheet()
    same = rawequal(s.rows, s.rows) and rawequal(s.names, s.names)
    first = s.rows[2][1]
    s.rows = {{9}}
    replaced = s.rows[1][1]
    again = rawequal(s.rows, s.rows)
  )");
  // rawequal compares table identity, so two reads that each built a table with equal contents
  // would give false.
  EXPECT_EQ(GlobalText(env, "same"), "true");
  EXPECT_EQ(GlobalText(env, "first"), "3");
  EXPECT_EQ(GlobalText(env, "replaced"), "9");
  // After the write the new value is cached in its turn: both reads return one table again, now
  // holding {{9}}.
  EXPECT_EQ(GlobalText(env, "again"), "true");
}

}  // namespace
}  // namespace script
