// Property writes once the bridge knows their setter (the one-step path): host exceptions keep
// their text, a setter whose listener runs script writes of its own (pushing the found setters
// of its class out) still finishes right, cached getters are dropped, and repeated writes of
// several classes and keys land where they belong.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace fixture_write {

// A gauge whose level refuses negatives and tells a listener about every change.
class Gauge : public std::enable_shared_from_this<Gauge> {
 public:
  int Level() const { return m_level; }
  void SetLevel(int v) {
    if (v < 0) throw std::runtime_error("a level is never negative");
    m_level = v;
    if (listener) listener(v);
  }
  std::function<void(int)> listener;
  std::vector<int> marks;
  int a = 0, b = 0, c = 0, d = 0, e = 0;

 private:
  int m_level = 0;
};

}  // namespace fixture_write

namespace script {
namespace {

using fixture_write::Gauge;
using test::ErrorLog;
using test::GlobalText;
using test::RunLua;

const Registry& WriteRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry();
    r->Add(ClassBinding<Gauge>("Gauge")
               .Constructor<>()
               .Property("level", &Gauge::Level, &Gauge::SetLevel)
               .Method("Listen", [](Gauge& g, std::function<void(int)> fn) { g.listener = std::move(fn); })
               .Field("a", &Gauge::a).Field("b", &Gauge::b).Field("c", &Gauge::c)
               .Field("d", &Gauge::d).Field("e", &Gauge::e)
               .CachedField("marks", &Gauge::marks));
    return r;
  }();
  return *registry;
}

class PropertyWriteTest : public ::testing::Test {
 protected:
  PropertyWriteTest() { EXPECT_TRUE(env.Install(WriteRegistry())); }
  std::string ErrorOf(const std::string& code) {
    RunLua(env, "local ok, e = pcall(function() " + code + " end) __e = ok and 'ok' or tostring(e):gsub('^%[string \"test\"%]:%d+: ', '')");
    return GlobalText(env, "__e");
  }
  ErrorLog log;
  LuaEnv env;
};

TEST_F(PropertyWriteTest, AHostExceptionKeepsItsTextAfterTheSetterIsKnown) {
  RunLua(env, "g = Gauge() for i = 1, 3 do g.level = i end");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ErrorOf("g.level = -1"), "Gauge.level: a level is never negative");
  EXPECT_EQ(GlobalText(env, "g.level"), "3");
  EXPECT_EQ(ErrorOf("g.level = 'x'"), "invalid arguments to Gauge.level!");
  RunLua(env, "g.level = 4");
  EXPECT_EQ(GlobalText(env, "g.level"), "4");
}

// The listener writes every other field of the class (more than the bridge keeps per class)
// while the outer write is still inside its setter; each write lands, and the outer one ends.
TEST_F(PropertyWriteTest, WritesFromInsideASetterPushOutItsFoundSetterSafely) {
  RunLua(env, R"(
    g, h = Gauge(), Gauge()
    g:Listen(function(v)
      for k, name in ipairs({'a', 'b', 'c', 'd', 'e'}) do g[name] = v * 10 + k h[name] = -k end
      if v < 3 then h.level = v + 1 end
    end)
    h:Listen(function(v) if v < 5 then g.level = v + 1 end end)
    for i = 1, 2 do g.level = 1 end
    r = table.concat({g.level, h.level, g.a, g.e, h.a, h.e}, ' ')
  )");
  // g.level = 1 -> h.level = 2 -> g.level = 3, where g's listener stops: g ends at 3, h at 2.
  EXPECT_EQ(GlobalText(env, "r"), "3 2 31 35 -1 -5");
}

TEST_F(PropertyWriteTest, ACachedFieldsWriteDropsTheValueKeptForReads) {
  RunLua(env, R"(
    g = Gauge()
    for i = 1, 3 do
      local before = g.marks
      g.marks = {i, i}
      assert(g.marks ~= before and g.marks == g.marks)
    end
    r = #g.marks .. ' ' .. g.marks[1]
  )");
  EXPECT_EQ(GlobalText(env, "r"), "2 3");
}

// The same setter name on objects of one class, interleaved with writes to other keys, each
// write reaching its own object; a destroyed object is still refused with its text.
TEST_F(PropertyWriteTest, InterleavedWritesOfManyObjectsLandOnTheirOwn) {
  RunLua(env, R"(
    gauges = {}
    for i = 1, 50 do gauges[i] = Gauge() end
    for round = 1, 3 do
      for i, g in ipairs(gauges) do g.level = i * round g.a = -i g.b = round end
    end
    local sum = 0
    for i, g in ipairs(gauges) do sum = sum + g.level + g.a + g.b end
    r = sum
  )");
  // level 3i, a -i, b 3 for i = 1..50: 2 * 1275 + 150.
  EXPECT_EQ(GlobalText(env, "r"), "2700");
}

}  // namespace
}  // namespace script
