// The export registry seen from scripts: statics, methods, properties, fields, overloads,
// constructors, enumerations, events, namespaces, lifetime of host objects, fixed error texts.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace fixture {

// The values are not contiguous, so a test can tell the number from the position: Scene is the
// third name but reaches scripts as 5.
enum class KeyType { Text = 0, Prefab = 1, Scene = 5 };

// The members are doubles, so an integer written from a script reads back as a float: p.x = 9
// gives "9.0".
struct Vec {
  double x = 0;
  double y = 0;
};

// More writable properties than the bridge keeps found setters for, per class.
struct Dials {
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// The enable_shared_from_this base lets a bare Counter pointer lead back to the shared_ptr that
// owns it. That matters because Held hands scripts only g_held.get().
class Counter : public std::enable_shared_from_this<Counter> {
 public:
  Counter() = default;
  explicit Counter(int start) : m_value(start) {}
  // Returns the new total, not the amount added: a counter started at 10 answers Add(5) with 15.
  int Add(int n) { return m_value += n; }
  std::string Describe() const { return "counter " + std::to_string(m_value); }
  int Value() const { return m_value; }
  void SetValue(int v) { m_value = v; }
  // Echoes its argument, so one call shows the enumeration converted both ways: 'Scene' goes in
  // and the number 5 comes out.
  KeyType Kind(KeyType k) const { return k; }
  std::string Join(const std::string& a, const std::string& b) { return a + "+" + b; }
  Vec position;
  int hits = 0;
  script::Event<int, std::string> OnChanged;
  // Each handler is offered both values. A Lua handler that declares only the first, such as h2 in
  // the event test, simply ignores the text.
  void Fire(int v) { OnChanged.Invoke(v, "fired"); }

 private:
  int m_value = 0;
};

class SpecialCounter : public Counter {
 public:
  std::string Extra() const { return "extra"; }
};

struct Service {
  using ScriptImmortal = void;
  // The function-local static is built on the first call and stays until the process exits, so a
  // value written to calls by one test is still there for later tests in the same process.
  static Service& Instance() {
    static Service s;
    return s;
  }
  int calls = 0;
};

// These statics belong to the process, not to a LuaEnv. A changed level carries over into later
// tests, and a handler added to OnReady has to be removed before the test that added it ends.
struct Helper {
  static int Twice(int x) { return 2 * x; }
  static std::string Twice(const std::string& s) { return s + s; }
  static int Sum(std::vector<int> v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
  }
  // The optional parameter lets scripts leave the argument out: Greet() yields "hi you" and
  // Greet('x') yields "hi x".
  static std::string Greet(std::optional<std::string> who) { return "hi " + who.value_or("you"); }
  // Multiplying by 10 makes the converted value visible in the result: 'Prefab' gives 10, 5 gives
  // 50 and Text gives 0.
  static int Pick(KeyType k) { return static_cast<int>(k) * 10; }
  // The data starts with a zero byte, so a round trip that treated it as a C string would lose
  // everything; ByteCount must still see 3.
  static std::vector<uint8_t> Bytes() { return {0, 1, 255}; }
  static size_t ByteCount(const std::vector<uint8_t>& b) { return b.size(); }
  // The tuple arrives in Lua as two separate results, as in p, q = Helper.Two().
  static std::tuple<int, std::string> Two() { return {1, "two"}; }
  static int Throws() { throw std::runtime_error("host says no"); }
  static inline int level = 3;
  static inline std::string version = "1.2.3";
  static inline script::Event<bool> OnReady;
};

// The host's owning reference to the object that Held returns. Since Held passes on a raw pointer,
// dropping this and the test's own shared_ptr destroys the object even while a script variable
// still refers to it.
std::shared_ptr<Counter> g_held;
// Wraps a Lua function once Keep has run, so it depends on that test's Lua state. Tests that fill
// it set it back to nullptr before their env is destroyed.
std::function<void(int)> g_kept;

}  // namespace fixture

namespace script {
namespace {

using namespace fixture;
using test::ErrorLog;
using test::GlobalText;
using test::RunLua;

// Builds the registry on the first call and returns the same one afterwards, so every fixture
// installs identical bindings into its own fresh LuaEnv.
const Registry& TestRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry();  // lives for the process, like the real export list
    // The script name differs from the C++ name, and error texts use the script name.
    r->Add(EnumBinding<KeyType>("AddressableKeyType")
               .Value("Text", KeyType::Text)
               .Value("Prefab", KeyType::Prefab)
               .Value("Scene", KeyType::Scene));
    // The dot in the name puts the class into a nested table Game. Lambdas bound as methods or
    // properties take the object as their first parameter; Doubled has a getter but no setter,
    // which makes it read-only.
    r->Add(ClassBinding<Counter>("Game.Counter")
               .Constructor<>()
               .Constructor<int>()
               .Method("Add", &Counter::Add)
               .Method("Describe", &Counter::Describe)
               .Method("Kind", &Counter::Kind)
               .Method("Join", &Counter::Join)
               .Method("Scaled", [](Counter& c, double f) { return c.Value() * f; })
               .Method("Bump",
                       [](Counter& c, int n) {
                         // The total that Add returns is dropped on purpose: ReturnSelf makes the
                         // call yield the object itself, so c:Bump(2):Bump(3) can be chained.
                         c.Add(n);
                         return ReturnSelf{};
                       })
               .Property("Value", &Counter::Value, &Counter::SetValue)
               .Property("Doubled", [](const Counter& c) { return c.Value() * 2; })
               .Field("position", &Counter::position)
               .Field("hits", &Counter::hits)
               .Event("OnChanged", &Counter::OnChanged));
    // No constructor is registered here; the tests obtain instances through Helper.MakeSpecial.
    // Add, Value and the other Counter members are reached through Base.
    r->Add(ClassBinding<SpecialCounter>("Game.SpecialCounter").Base<Counter>().Method("Extra", &SpecialCounter::Extra));
    r->Add(ClassBinding<Vec>("Vec").Constructor<>().Field("x", &Vec::x).Field("y", &Vec::y));
    r->Add(ClassBinding<Dials>("Dials")
               .Constructor<>()
               .Field("a", &Dials::a).Field("b", &Dials::b).Field("c", &Dials::c)
               .Field("d", &Dials::d).Field("e", &Dials::e).Field("f", &Dials::f));
    // Without a Constructor entry, calling Service() raises an error, and Instance has only a
    // getter, so scripts cannot replace it.
    r->Add(ClassBinding<Service>("Service")
               .StaticProperty("Instance", &Service::Instance)
               .Field("calls", &Service::calls));
    // The casts pick one function out of each overloaded name, and passing both to one Static call
    // makes them a single script function. Total pairs a reference with a pointer to show the
    // difference: the pointer may be nil and then counts as -1, while the reference needs a live
    // Counter. Held exposes an object the host owns; MakeSpecial returns a shared_ptr that the
    // script side keeps alive.
    r->Add(ClassBinding<Helper>("Helper")
               .Static("Twice", static_cast<int (*)(int)>(&Helper::Twice),
                       static_cast<std::string (*)(const std::string&)>(&Helper::Twice))
               .Static("Sum", &Helper::Sum)
               .Static("Greet", &Helper::Greet)
               .Static("Pick", &Helper::Pick)
               .Static("Bytes", &Helper::Bytes)
               .Static("ByteCount", &Helper::ByteCount)
               .Static("Two", &Helper::Two)
               .Static("Throws", &Helper::Throws)
               .Static("Held", [] { return g_held.get(); })
               .Static("MakeSpecial", [] { return std::make_shared<SpecialCounter>(); })
               .Static("Total", [](Counter& a, Counter* b) { return a.Value() + (b ? b->Value() : -1); })
               .Static("Keep", [](std::function<void(int)> fn) { g_kept = std::move(fn); })
               .Static("Notify", [](bool v) { Helper::OnReady.Invoke(v); })
               .Static("RunKept", [](int v) { if (g_kept) g_kept(v); })
               .StaticField("level", &Helper::level)
               .StaticProperty("version", [] { return Helper::version; })
               .StaticEvent("OnReady", &Helper::OnReady));
    return r;
  }();
  return *registry;
}

class BindingTest : public ::testing::Test {
 protected:
  // Script globals start empty in each test because env is new, while the registry and the fixture
  // statics are shared.
  BindingTest() { EXPECT_TRUE(env.Install(TestRegistry())); }
  // pcall(code) → the error text without Lua's position prefix, or "ok".
  std::string ErrorOf(const std::string& code) {
    // The code is pasted into a function body, so it must consist of whole statements, which is
    // why a plain read is written as "local _ = held.Value". It sees globals but not locals of
    // earlier chunks. Inside the and/or expression gsub's second result, the replacement count, is
    // cut off, so __e gets the text alone.
    RunLua(env, "local ok, e = pcall(function() " + code + " end) __e = ok and 'ok' or tostring(e):gsub('^%[string \"test\"%]:%d+: ', '')");
    return GlobalText(env, "__e");
  }
  // Declared before env, so it already exists while env is constructed and outlives it on
  // destruction.
  ErrorLog log;
  LuaEnv env;
};

TEST_F(BindingTest, StaticsWithOverloadsByLuaType) {
  RunLua(env, "a = Helper.Twice(21) b = Helper.Twice('ab') c = Helper.Sum({1, 2, 3}) d = Helper.Greet() e = Helper.Greet('x')");
  EXPECT_EQ(GlobalText(env, "a"), "42");
  EXPECT_EQ(GlobalText(env, "b"), "abab");
  EXPECT_EQ(GlobalText(env, "c"), "6");
  EXPECT_EQ(GlobalText(env, "d"), "hi you");
  EXPECT_EQ(GlobalText(env, "e"), "hi x");
  // Passing the result of Bytes straight to ByteCount tests the conversion in both directions.
  // GlobalText below takes any Lua expression, not just a variable name.
  RunLua(env, "p, q = Helper.Two() n = Helper.ByteCount(Helper.Bytes()) s = #Helper.Bytes()");
  EXPECT_EQ(GlobalText(env, "p .. q"), "1two");
  EXPECT_EQ(GlobalText(env, "n"), "3");
}

// One statement for ErrorOf and the complete text it must raise. Code that raises nothing yields
// "ok", so it fails the comparison too.
struct ErrorCase {
  const char* code;
  const char* error;
};

TEST_F(BindingTest, FixedErrorTexts) {
  // A wrong type, too few and too many arguments all share one text, while enumerations have texts
  // of their own. In the event texts the handler is #3 even for the static OnReady, which is
  // called with two arguments. An unknown key is shown as itself if it is a string or number, and
  // by its type name otherwise, as with 'boolean'.
  const ErrorCase cases[] = {
      {"Helper.Twice(true)", "invalid arguments to Helper.Twice!"},
      {"Helper.Twice()", "invalid arguments to Helper.Twice!"},
      {"Helper.Twice(1, 2)", "invalid arguments to Helper.Twice!"},
      {"Helper.Sum('x')", "invalid arguments to Helper.Sum!"},
      {"Game.Counter():Add('x')", "invalid arguments to Game.Counter.Add!"},
      {"Game.Counter().Add(3)", "invalid arguments to Game.Counter.Add!"},  // dot instead of colon
      {"Game.Counter('a', 'b')", "invalid arguments to Game.Counter constructor!"},
      {"Helper()", "Helper does not have a constructor!"},
      {"Service()", "Service does not have a constructor!"},
      {"Helper.Pick(true)", "invalid lua type for AddressableKeyType! Expect number or string, got + boolean"},
      {"Helper.Pick({})", "invalid lua type for AddressableKeyType! Expect number or string, got + table"},
      {"Helper.Pick('Nope')", "invalid name 'Nope' for AddressableKeyType"},
      {"Game.Counter():OnChanged('+', 5)", "#3 need Action<int, string>!"},
      {"Game.Counter():OnChanged('+')", "invalid arguments to Game.Counter.OnChanged!"},
      {"Game.Counter():OnChanged('*', print)", "invalid arguments to Game.Counter.OnChanged!"},
      {"Helper.OnReady('+', 'x')", "#3 need Action<bool>!"},
      {"Game.Counter().Doubled = 1", "Game.Counter.Doubled is read-only"},
      {"Game.Counter().nothing = 1", "Game.Counter has no writable member 'nothing'"},
      {"Game.Counter()[1] = 1", "Game.Counter has no writable member '1'"},
      {"Game.Counter()[true] = 1", "Game.Counter has no writable member 'boolean'"},
      {"Service.Instance = 1", "Service.Instance is read-only"},
      {"Game.Counter().Value = 'x'", "invalid arguments to Game.Counter.Value!"},
      {"Helper.Throws()", "Helper.Throws: host says no"},
  };
  // The code is added to the message because all cases share this one assertion.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  RunLua(env, "still = Helper.Twice(2)");  // host state unchanged
  EXPECT_EQ(GlobalText(env, "still"), "4");
}

// Writes rotating over more properties than the bridge remembers per class, on several classes
// at once, each still reach their own setter.
TEST_F(BindingTest, PropertyWritesReachTheirOwnSetterInAnyOrder) {
  // In the last round i is 3, so a to f become 31 to 36, and the swap then leaves a at 36 and f at
  // 31. Lua evaluates both right-hand sides before it assigns. The last k is 6, which gives 6 for
  // v.x and -6 for c.Value; math.tointeger keeps the double from printing as 6.0.
  RunLua(env, R"(
    local d, v, c = Dials(), Vec(), Game.Counter()
    for i = 1, 3 do
      for k, name in ipairs({'a', 'b', 'c', 'd', 'e', 'f'}) do
        d[name] = i * 10 + k
        v.x = k
        c.Value = -k
      end
      d.a, d.f = d.f, d.a
    end
    r = table.concat({d.a, d.b, d.c, d.d, d.e, d.f, math.tointeger(v.x), c.Value}, ' ')
  )");
  EXPECT_EQ(GlobalText(env, "r"), "36 32 33 34 35 31 6 -6");
}

// Once a class's property was written, the same write with a bad value, on a derived class, or
// on an object that has gone meanwhile still says what it always said.
TEST_F(BindingTest, RepeatedPropertyWritesKeepTheirChecks) {
  auto counter = std::make_shared<Counter>(4);
  g_held = counter;
  // WriteAll uses the same write sites on every call, so later failures hit code that has already
  // succeeded three times. It writes held first, and once that object is gone the error stops it
  // before c and s are touched.
  RunLua(env, R"(
    held, c, s = Helper.Held(), Game.Counter(), Helper.MakeSpecial()
    function WriteAll(v) held.Value = v c.Value = v s.Value = v * 2 c.hits = v end
    for i = 1, 3 do WriteAll(i) end
    r = table.concat({held.Value, c.Value, s.Value, c.hits}, ' ')
  )");
  EXPECT_EQ(GlobalText(env, "r"), "3 3 6 3");
  // A wrong type and an unfit number get different texts: 1.5 is a number but not an integer, and
  // 2^40 is an integer value too large for int. The failed setter names Game.Counter, where Value
  // is declared, even when called on s, whereas the read-only text names the object's own class,
  // Game.SpecialCounter.
  const ErrorCase cases[] = {
      {"c.Value = 'x'", "invalid arguments to Game.Counter.Value!"},
      {"s.Value = true", "invalid arguments to Game.Counter.Value!"},
      {"c.Value = 1.5", "bad argument #1 to 'Game.Counter.Value' (number has no integer representation)"},
      {"s.Value = 2^40", "bad argument #1 to 'Game.Counter.Value' (value out of range)"},
      {"c.Value = nil", "invalid arguments to Game.Counter.Value!"},
      {"c.Doubled = 1", "Game.Counter.Doubled is read-only"},
      {"s.Doubled = 1", "Game.SpecialCounter.Doubled is read-only"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  // Both owners must let go; with either one left, held would still work.
  g_held.reset();
  counter.reset();
  EXPECT_EQ(ErrorOf("WriteAll(4)"), "attempt to use a destroyed Game.Counter (Game.Counter.Value)");
  // The failure on the destroyed object must not spoil writes to other objects of the same class
  // or of the derived one.
  RunLua(env, "c.Value = 5 s.Value = 7 r = c.Value .. ' ' .. s.Value");
  EXPECT_EQ(GlobalText(env, "r"), "5 7");
}

TEST_F(BindingTest, EnumerationsAreTablesAndAcceptNameOrNumber) {
  RunLua(env, "a = AddressableKeyType.Scene b = Helper.Pick('Prefab') c = Helper.Pick(5) d = Helper.Pick(AddressableKeyType.Text)");
  EXPECT_EQ(GlobalText(env, "a"), "5");
  EXPECT_EQ(GlobalText(env, "b"), "10");
  EXPECT_EQ(GlobalText(env, "c"), "50");
  EXPECT_EQ(GlobalText(env, "d"), "0");
  // An enumeration result comes back as a number, even though the argument was given by name.
  RunLua(env, "k = Game.Counter():Kind('Scene')");
  EXPECT_EQ(GlobalText(env, "k"), "5");
}

TEST_F(BindingTest, MethodsPropertiesAndFields) {
  // The counter goes from 10 to 15 through Add, then Value sets it to 7, so Doubled is 14 and
  // Scaled(0.5) is 3.5. Changing p alone would not move the counter; the copy has to be assigned
  // back to position.
  RunLua(env, R"(
    c = Game.Counter(10)
    added = c:Add(5)
    desc = c:Describe()
    c.Value = 7
    v = c.Value
    dbl = c.Doubled
    sc = c:Scaled(0.5)
    c.hits = 3
    local p = c.position  -- a copy, as for a value-type field
    p.x = 9
    c.position = p
    px = c.position.x
    j = c:Join('a', 'b')
  )");
  EXPECT_EQ(GlobalText(env, "added"), "15");
  EXPECT_EQ(GlobalText(env, "desc"), "counter 15");
  EXPECT_EQ(GlobalText(env, "v"), "7");
  EXPECT_EQ(GlobalText(env, "dbl"), "14");
  EXPECT_EQ(GlobalText(env, "sc"), "3.5");
  EXPECT_EQ(GlobalText(env, "c.hits"), "3");
  EXPECT_EQ(GlobalText(env, "px"), "9.0");
  EXPECT_EQ(GlobalText(env, "j"), "a+b");
  // Reading an unknown member gives nil, whereas writing one raises an error.
  EXPECT_EQ(GlobalText(env, "c.unknown"), "nil");
}

TEST_F(BindingTest, StaticPropertiesAndFields) {
  // l is read before level is overwritten, so it keeps 3 while the C++ static becomes 9.
  // Helper.mine shows that a class table accepts new keys, unlike an object, which rejects unknown
  // members.
  RunLua(env, "l = Helper.level Helper.level = 9 v = Helper.version Service.Instance.calls = 4 Helper.mine = 1");
  EXPECT_EQ(GlobalText(env, "l"), "3");
  EXPECT_EQ(Helper::level, 9);
  EXPECT_EQ(GlobalText(env, "v"), "1.2.3");
  EXPECT_EQ(Service::Instance().calls, 4);
  EXPECT_EQ(GlobalText(env, "Helper.mine"), "1");
  EXPECT_EQ(GlobalText(env, "Service.Instance == Service.Instance"), "true");
}

// Two classes share the prefix "Game.", so installing the second must extend the existing table
// and not replace it.
TEST_F(BindingTest, NamespacesAreNestedTables) {
  EXPECT_EQ(GlobalText(env, "type(Game)"), "table");
  EXPECT_EQ(GlobalText(env, "type(Game.Counter)"), "table");
  EXPECT_EQ(GlobalText(env, "type(Game.SpecialCounter)"), "table");
}

TEST_F(BindingTest, BaseMembersAndConversions) {
  // s starts at 0 and Add(2) makes it 2. Total(s, nil) is then 2 - 1 = 1 and Total(s, s) is 4,
  // with the derived object accepted for both the reference and the pointer.
  RunLua(env, "s = Helper.MakeSpecial() s:Add(2) e = s:Extra() t = Helper.Total(s, nil) u = Helper.Total(s, s)");
  EXPECT_EQ(GlobalText(env, "e"), "extra");
  EXPECT_EQ(GlobalText(env, "t"), "1");
  EXPECT_EQ(GlobalText(env, "u"), "4");
  EXPECT_EQ(ErrorOf("Helper.Total(Vec(), nil)"), "invalid arguments to Helper.Total!");
}

TEST_F(BindingTest, EventsAddAndRemoveScriptFunctions) {
  auto counter = std::make_shared<Counter>();
  g_held = counter;
  // The handlers are globals because '-' finds a handler by the function itself, and a later chunk
  // must be able to name the same one. Fire(1) reaches both, and after h1 is removed Fire(2)
  // reaches only h2.
  RunLua(env, R"(
    got = {}
    local c = Helper.Held()
    function h1(v, s) got[#got + 1] = 'h1:' .. v .. s end
    function h2(v) got[#got + 1] = 'h2:' .. v end
    c:OnChanged('+', h1)
    c:OnChanged('+', h2)
  )");
  counter->Fire(1);
  RunLua(env, "Helper.Held():OnChanged('-', h1)");
  counter->Fire(2);
  RunLua(env, "Helper.Held():OnChanged('-', h1)");  // removing an absent handler does nothing
  EXPECT_EQ(counter->OnChanged.Count(), 1u);
  EXPECT_EQ(GlobalText(env, "table.concat(got, ',')"), "h1:1fired,h2:1,h2:2");
  // A static event can be called with a dot or a colon. The same function added twice runs twice,
  // so one Invoke raises ready to 2.
  RunLua(env, "ready = 0 function r(b) ready = ready + (b and 1 or 0) end Helper.OnReady('+', r) Helper:OnReady('+', r)");
  Helper::OnReady.Invoke(true);
  EXPECT_EQ(GlobalText(env, "ready"), "2");
  RunLua(env, "Helper.OnReady('-', r) Helper.OnReady('-', r)");
  EXPECT_TRUE(Helper::OnReady.Empty());
  counter->OnChanged.Clear();
  g_held.reset();
}

TEST_F(BindingTest, ChainedSettersReturnTheSameUserdataAndValuesAreOwnCopies) {
  // rawequal skips metamethods, so it proves identity and not mere equality: chained calls return
  // the very same userdata, while each read of position makes a new one. The pattern for name
  // takes the part of tostring before the first colon.
  RunLua(env, R"(
    c = Game.Counter(1)
    chained = rawequal(c:Bump(2):Bump(3), c)
    total = c.Value
    local p = c.position
    p.x = 4
    untouched = c.position.x
    keep = p
    collectgarbage() collectgarbage()
    kept = keep.x
    twice = rawequal(c.position, c.position)
    name = tostring(keep):match('^[^:]+')
    protected = getmetatable(keep)
  )");
  EXPECT_EQ(GlobalText(env, "chained"), "true");
  EXPECT_EQ(GlobalText(env, "total"), "6");
  EXPECT_EQ(GlobalText(env, "untouched"), "0.0") << "a value read out is a copy";
  EXPECT_EQ(GlobalText(env, "kept"), "4.0") << "it lives as long as the script holds it";
  EXPECT_EQ(GlobalText(env, "twice"), "false");
  EXPECT_EQ(GlobalText(env, "name"), "Vec");
  EXPECT_EQ(GlobalText(env, "protected"), "host object");
  EXPECT_EQ(ErrorOf("c:Bump('x')"), "invalid arguments to Game.Counter.Bump!");
  EXPECT_EQ(ErrorOf("c:Bump(1.5)"), "bad argument #1 to 'Game.Counter.Bump' (number has no integer representation)");
  EXPECT_EQ(ErrorOf("c:Bump()"), "invalid arguments to Game.Counter.Bump!");
}

TEST_F(BindingTest, DestroyedObjectIsNullAndItsMembersRaise) {
  auto counter = std::make_shared<Counter>(4);
  g_held = counter;
  RunLua(env, "held = Helper.Held() before = held:IsNull() v = held.Value");
  EXPECT_EQ(GlobalText(env, "before"), "false");
  EXPECT_EQ(GlobalText(env, "v"), "4");
  g_held.reset();
  counter.reset();  // scripts hold only a weak handle: the object goes
  EXPECT_EQ(GlobalText(env, "held:IsNull()"), "true");
  // Lua never calls a metamethod to compare a userdata with nil, so the result stays false
  // whatever the binding does.
  EXPECT_EQ(GlobalText(env, "held == nil"), "false");  // documented: use IsNull
  EXPECT_EQ(GlobalText(env, "tostring(held)"), "Game.Counter: null");
  EXPECT_EQ(ErrorOf("held:Add(1)"), "attempt to use a destroyed Game.Counter (Game.Counter.Add)");
  EXPECT_EQ(ErrorOf("local _ = held.Value"), "attempt to use a destroyed Game.Counter (Game.Counter.Value)");
  EXPECT_EQ(ErrorOf("held.Value = 1"), "attempt to use a destroyed Game.Counter (Game.Counter.Value)");
  // The live counter holds 1 and the null pointer counts as -1, which makes 0.
  EXPECT_EQ(GlobalText(env, "Helper.Total(Game.Counter(1), held)"), "0");  // a pointer parameter gets nullptr
  // A reference cannot be null, so the same handle raises here. The text has no member name in
  // brackets, because the object is an argument and not the one the call was made on.
  EXPECT_EQ(ErrorOf("Helper.Total(held, nil)"), "attempt to use a destroyed Game.Counter");
}

TEST_F(BindingTest, ScriptOwnedObjectsLiveWhileScriptsHoldThem) {
  RunLua(env, "mine = Game.Counter(1)");
  std::weak_ptr<Counter> watch;
  {
    lua_State* L = env.State();
    lua_getglobal(L, "mine");
    // The shared_ptr from Get is a temporary that ends with this statement, so watch observes the
    // object without keeping it alive. The pop below leaves the Lua stack as it was.
    watch = Convert<std::shared_ptr<Counter>>::Get(L, -1);
    lua_pop(L, 1);
  }
  EXPECT_FALSE(watch.expired());
  // Lua runs a userdata's finalizer in one collection and frees its memory in a later one, hence
  // two full cycles.
  RunLua(env, "mine = nil collectgarbage() collectgarbage()");
  EXPECT_TRUE(watch.expired());
}

TEST_F(BindingTest, SameObjectGivesTheSameUserdata) {
  auto counter = std::make_shared<Counter>();
  g_held = counter;
  // Table keys are compared by raw identity, so t[b] finds the entry stored under a only if both
  // are one userdata.
  RunLua(env, "a = Helper.Held() b = Helper.Held() t = {} t[a] = 1");
  EXPECT_EQ(GlobalText(env, "rawequal(a, b)"), "true");
  EXPECT_EQ(GlobalText(env, "t[b]"), "1");
  g_held.reset();
}

TEST_F(BindingTest, HostObjectMetatableIsProtected) {
  EXPECT_EQ(GlobalText(env, "getmetatable(Game.Counter())"), "host object");
  // Only the start of the message is matched, since the rest is Lua's own wording.
  EXPECT_NE(ErrorOf("setmetatable(Game.Counter(), {})").find("bad argument #1 to 'setmetatable'"), std::string::npos);
}

// Recursion that goes through the host (script -> host -> script -> ...) ends in a Lua error at
// the VM's C-call limit, never in a native stack overflow.
TEST_F(BindingTest, RecursionThroughTheHostIsBounded) {
  // The kept function calls RunKept, which calls the kept function again, so every level adds a
  // host frame. depth records the deepest level reached; requiring more than 50 shows that the
  // calls really nested before the limit stopped them.
  RunLua(env, "depth = 0 Helper.Keep(function(v) depth = v Helper.RunKept(v + 1) end) Helper.RunKept(1)");
  EXPECT_TRUE(log.Contains("stack overflow"));
  EXPECT_GT(std::stoi(GlobalText(env, "depth")), 50);
  g_kept = nullptr;
  RunLua(env, "after = Helper.Twice(1)");
  EXPECT_EQ(GlobalText(env, "after"), "2");
}

// Host members called from a coroutine, which in turn run script handlers on the main state.
TEST_F(BindingTest, HostCallsFromCoroutinesAndNestedHandlers) {
  // The handler runs inside Notify, so its entry comes before the yield. The coroutine first gets
  // 4 and gives twice:8, then yields a Counter whose Value is 4, and is resumed with 'ab', which
  // selects the string overload.
  RunLua(env, R"(
    seen = {}
    Helper.OnReady('+', function(v) seen[#seen + 1] = 'handler:' .. tostring(v) end)
    local co = coroutine.create(function(x)
      seen[#seen + 1] = 'twice:' .. Helper.Twice(x)
      Helper.Notify(true)
      local y = coroutine.yield(Game.Counter(x))
      seen[#seen + 1] = 'resumed:' .. Helper.Twice(y)
    end)
    local ok, c = coroutine.resume(co, 4)
    seen[#seen + 1] = 'counter:' .. c.Value
    coroutine.resume(co, 'ab')
  )");
  EXPECT_EQ(GlobalText(env, "table.concat(seen, ' ')"), "twice:8 handler:true counter:4 resumed:abab");
  Helper::OnReady.Clear();
}

// Host callbacks that other threads run must never enter Lua: the bridge refuses the call.
TEST_F(BindingTest, ScriptCallbacksRunFromAnotherThreadAreRefused) {
  // Switched off first, because this test provokes the wrong-thread case deliberately and wants to
  // check the refusal in the log.
  SetAssertOnWrongThread(false);
  RunLua(env, "n = 0 Helper.Keep(function(v) n = n + v end) Helper.OnReady('+', function() n = n + 100 end)");
  // Joined at once, so the main thread does not touch Lua or the statics while the other thread
  // runs.
  std::thread([] {
    g_kept(5);                     // a std::function made from a Lua function
    Helper::OnReady.Invoke(true);  // an event with a script handler
  }).join();
  EXPECT_EQ(GlobalText(env, "n"), "0");
  EXPECT_TRUE(log.Contains("Lua call refused"));
  // The same function works again here, so the refusal depended on the thread. n ends at 5,
  // without the 100 that the event handler would have added.
  g_kept(5);  // on the main thread it runs
  EXPECT_EQ(GlobalText(env, "n"), "5");
  g_kept = nullptr;
  Helper::OnReady.Clear();
#ifndef NDEBUG
  SetAssertOnWrongThread(true);
#endif
}

// Every static member and constructor of the test registry, called with values of the wrong
// kind: each raises a Lua error or succeeds; the host never crashes.
TEST_F(BindingTest, WrongTypesToEveryStaticMemberRaiseCleanly) {
  // Each function is tried with no arguments, with two nils and with one to three copies of each
  // bad value; then the class itself is called, which covers constructors. Keep is left out
  // because it would accept print and store it in g_kept beyond the life of this Lua state.
  RunLua(env, R"(
    bad = {true, 1.5, 'x', {}, print, coroutine.create(print), Vec(), Game.Counter()}
    failures, calls = 0, 0
    local function try(f, ...) calls = calls + 1 if not pcall(f, ...) then failures = failures + 1 end end
    for _, name in ipairs({'Helper', 'Vec', 'Service'}) do
      local class = _G[name]
      for key, f in pairs(class) do
        if type(f) == 'function' and key ~= 'Keep' then
          try(f) try(f, nil, nil)
          for _, v in ipairs(bad) do try(f, v) try(f, v, v) try(f, v, v, v) end
        end
      end
      for _, v in ipairs(bad) do try(class, v) end
    end
  )");
  EXPECT_NE(GlobalText(env, "calls"), "0");
  EXPECT_NE(GlobalText(env, "failures"), "0");
  RunLua(env, "after = Helper.Twice(3)");
  EXPECT_EQ(GlobalText(env, "after"), "6");
}

}  // namespace
}  // namespace script
