// Numbers from scripts at the boundary: integer and enumeration parameters take whole numbers
// their type holds and refuse the rest with Lua's own texts, never a C++ cast that wraps or is
// undefined; floats narrow as IEEE arithmetic does.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace numfixture {

enum class Mode : int32_t { Off = 0, On = 1 };
enum Flags { kA = 1, kB = 2, kC = 4 };

struct Num : std::enable_shared_from_this<Num> {
  int32_t value = 0;
};

}  // namespace numfixture

namespace script {
namespace {

using namespace numfixture;
using test::GlobalText;
using test::RunLua;

const Registry& NumRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry();
    r->Add(EnumBinding<Mode>("Mode").Value("Off", Mode::Off).Value("On", Mode::On));
    r->Add(EnumBinding<Flags>("Flags").Value("A", kA).Value("B", kB).Value("C", kC));
    r->Add(ClassBinding<Num>("Num")
               .Constructor<>()
               .Static("I32", [](int32_t v) { return v; })
               .Static("I64", [](int64_t v) { return v; })
               .Static("U8", [](uint8_t v) { return static_cast<int>(v); })
               .Static("F32", [](float v) { return static_cast<double>(v); })
               .Static("Mode", [](Mode m) { return static_cast<int64_t>(m); })
               .Static("Flags", [](Flags f) { return static_cast<int64_t>(f); })
               .Static("Two", [](int32_t v) { return v; }, [](const std::string& s) { return static_cast<int32_t>(s.size()); })
               .Method("Set", [](Num& n, int32_t v) { n.value = v; })
               .Field("value", &Num::value));
    return r;
  }();
  return *registry;
}

TEST(NumbersTest, BoundariesOfIntegerEnumerationAndFloatParameters) {
  test::ErrorLog log;
  LuaEnv env;
  ASSERT_TRUE(env.Install(NumRegistry()));
  constexpr const char* kNoInt = "number has no integer representation";
  constexpr const char* kRange = "value out of range";
  struct Case {
    const char* call;
    const char* result;  // tostring of the result, or the error text without its position
  } cases[] = {
      {"Num.I32(2^31 - 1)", "2147483647"},
      {"Num.I32(-2^31)", "-2147483648"},
      {"Num.I32(3.0)", "3"},
      {"Num.I32(2^31)", kRange},
      {"Num.I32(-2^31 - 1)", kRange},
      {"Num.I32(2^40)", kRange},
      {"Num.I32(1.5)", kNoInt},
      {"Num.I32(-0.5)", kNoInt},
      {"Num.I32(0/0)", kNoInt},
      {"Num.I32(1/0)", kNoInt},
      {"Num.I32(-1/0)", kNoInt},
      {"Num.I64(math.maxinteger)", "9223372036854775807"},
      {"Num.I64(math.mininteger)", "-9223372036854775808"},
      {"Num.I64(-2^63)", "-9223372036854775808"},
      {"Num.I64(2^63)", kNoInt},
      {"Num.I64(1e300)", kNoInt},
      {"Num.U8(255)", "255"},
      {"Num.U8(256)", kRange},
      {"Num.U8(-1)", kRange},
      {"Num.F32(0.5)", "0.5"},
      {"Num.F32(1e308)", "inf"},
      {"Num.F32(-1e308)", "-inf"},
      {"Num.F32(0/0) ~= Num.F32(0/0)", "true"},
      {"Num.Mode(1)", "1"},
      {"Num.Mode('On')", "1"},
      {"Num.Mode(7)", "7"},  // a scoped enumeration holds any value of its type
      {"Num.Mode(2^40)", kRange},
      {"Num.Mode(1.5)", kNoInt},
      {"Num.Mode(0/0)", kNoInt},
      {"Num.Flags(7)", "7"},  // flags combined from the values
      {"Num.Flags(8)", kRange},
      {"Num.Flags(-1)", kRange},
      {"Num.Two(1.5)", "invalid arguments to Num.Two!"},  // several overloads: the bridge's text
      {"Num.Two('abc')", "3"},
  };
  for (const auto& c : cases) {
    // The error's position is the calling line; compared without it.
    RunLua(env, std::string("ok, r = pcall(function() return ") + c.call + " end) r = tostring(r)" +
                    " r, placed = r:gsub('^%[string \"test\"%]:1: ', '')");
    std::string expected = c.result;
    if (GlobalText(env, "ok") == "false") {
      EXPECT_EQ(GlobalText(env, "placed"), "1") << c.call;
      if (expected == kNoInt || expected == kRange) {
        std::string call = c.call;
        expected = "bad argument #1 to '" + call.substr(0, call.find('(')) + "' (" + expected + ")";
      }
    }
    EXPECT_EQ(GlobalText(env, "r"), expected) << c.call;
  }
  RunLua(env, "n = Num() ok, r = pcall(function() n:Set(2^31) end) okField = pcall(function() n.value = 0.5 end)");
  EXPECT_EQ(GlobalText(env, "r"), "[string \"test\"]:1: bad argument #1 to 'Num.Set' (value out of range)");
  EXPECT_EQ(GlobalText(env, "okField"), "false");
  EXPECT_EQ(GlobalText(env, "n.value"), "0");
}

}  // namespace
}  // namespace script
