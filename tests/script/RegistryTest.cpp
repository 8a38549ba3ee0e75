// Several registries in one process (one per host): each environment sees the classes of the
// registry installed into it, and tearing one host down leaves the others working.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace registryfixture {

enum class Mode { Off = 0, On = 1 };

class Base : public std::enable_shared_from_this<Base> {
 public:
  virtual ~Base() = default;
  int base = 1;
};

class Widget : public Base {
 public:
  int Value() const { return value; }
  int value = 7;
};

// Copied into its userdata when returned.
struct Point {
  int x = 2;
  int y = 3;
};

struct Factory {
  static std::shared_ptr<Widget> Make() { return std::make_shared<Widget>(); }
  static Point Where() { return {}; }
  static int ModeOf(Mode m) { return static_cast<int>(m); }
  static int BaseOf(Base& b) { return b.base; }
};

}  // namespace registryfixture

namespace script {
namespace {

using namespace registryfixture;
using test::GlobalText;
using test::RunLua;

// The same host classes, as a second host would register them (the derived class first: its
// base is resolved in the environment, whatever the order).
std::unique_ptr<Registry> MakeRegistry(const std::string& widgetName) {
  auto r = std::make_unique<Registry>();
  r->Add(ClassBinding<Widget>(widgetName).Base<Base>().Method("Value", &Widget::Value));
  r->Add(ClassBinding<Base>("Base").Field("base", &Base::base));
  r->Add(ClassBinding<Point>(widgetName + ".Point").Method("Sum", [](Point& p) { return p.x + p.y; }));
  r->Add(ClassBinding<Factory>("Factory")
             .Static("Make", &Factory::Make)
             .Static("Where", &Factory::Where)
             .Static("ModeOf", &Factory::ModeOf)
             .Static("BaseOf", &Factory::BaseOf));
  r->Add(EnumBinding<Mode>("Mode").Value("Off", Mode::Off).Value("On", Mode::On));
  return r;
}

constexpr const char* kUse = R"(
  w = Factory.Make()
  v = w:Value()
  b = w.base
  viaBase = Factory.BaseOf(w)
  mode = Factory.ModeOf('On')
  name = tostring(w):match('^[^:]+')
)";

void ExpectWorks(LuaEnv& env, const std::string& widgetName) {
  RunLua(env, kUse);
  EXPECT_EQ(GlobalText(env, "v"), "7");
  EXPECT_EQ(GlobalText(env, "b"), "1");
  EXPECT_EQ(GlobalText(env, "viaBase"), "1");
  EXPECT_EQ(GlobalText(env, "mode"), "1");
  EXPECT_EQ(GlobalText(env, "name"), widgetName);
}

TEST(RegistryTest, TwoRegistriesInOneProcessEachSeeTheirClasses) {
  test::ErrorLog log;
  auto first = MakeRegistry("First.Widget");
  LuaEnv envA;
  ASSERT_TRUE(envA.Install(*first));
  // A second host registers the same host types after the first environment was set up.
  auto second = MakeRegistry("Second.Widget");
  LuaEnv envB;
  ASSERT_TRUE(envB.Install(*second));
  ExpectWorks(envA, "First.Widget");
  ExpectWorks(envB, "Second.Widget");
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(RegistryTest, DestroyingOneHostLeavesTheOtherWorking) {
  test::ErrorLog log;
  auto first = MakeRegistry("First.Widget");
  auto envA = std::make_unique<LuaEnv>();
  ASSERT_TRUE(envA->Install(*first));
  auto second = MakeRegistry("Second.Widget");
  auto envB = std::make_unique<LuaEnv>();
  ASSERT_TRUE(envB->Install(*second));
  RunLua(*envA, "kept = Factory.Make()");

  // The second host goes, registry before environment and the other way round.
  second.reset();
  ExpectWorks(*envB, "Second.Widget");  // its environment keeps its classes alive
  envB.reset();
  ExpectWorks(*envA, "First.Widget");
  EXPECT_EQ(GlobalText(*envA, "kept:Value()"), "7");

  first.reset();
  ExpectWorks(*envA, "First.Widget");
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(RegistryTest, ARegistryInstalledLaterIntoTheSameEnvironmentWins) {
  test::ErrorLog log;
  auto first = MakeRegistry("First.Widget");
  auto second = MakeRegistry("Second.Widget");
  LuaEnv env;
  ASSERT_TRUE(env.Install(*first));
  ASSERT_TRUE(env.Install(*second));
  ExpectWorks(env, "Second.Widget");
  // Values copied out take the class installed last.
  RunLua(env, "p = Factory.Where() name = tostring(p):match('^[^:]+') sum = p:Sum()");
  EXPECT_EQ(GlobalText(env, "name"), "Second.Widget.Point");
  EXPECT_EQ(GlobalText(env, "sum"), "5");
  // Installing the same registry again changes nothing.
  ASSERT_TRUE(env.Install(*second));
  RunLua(env, "again = tostring(Factory.Where()):match('^[^:]+')");
  EXPECT_EQ(GlobalText(env, "again"), "Second.Widget.Point");
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(RegistryTest, AnEnvironmentWithoutTheRegistrySeesNoClasses) {
  auto registry = MakeRegistry("Only.Widget");
  LuaEnv installed;
  ASSERT_TRUE(installed.Install(*registry));
  LuaEnv bare;
  EXPECT_EQ(GlobalText(bare, "Factory"), "nil");
  // A host object handed to an environment that does not export its class is refused clearly.
  auto widget = std::make_shared<Widget>();
  test::ErrorLog log;
  EXPECT_FALSE(bare.SetGlobal("w", widget));
  EXPECT_TRUE(log.Contains("is not exported")) << (log.texts.empty() ? "" : log.texts.front());
  EXPECT_TRUE(installed.SetGlobal("w", widget));
  EXPECT_EQ(GlobalText(installed, "w:Value()"), "7");
}

TEST(RegistryTest, ExtensionsJoinTheirClassWhicheverComesFirst) {
  for (bool extensionFirst : {false, true}) {
    Registry r;
    auto extension = [] {
      ClassBinding<Widget> b("Ext.Widget");
      b.Method("Triple", [](Widget& w) { return 3 * w.value; });
      return b;
    };
    if (extensionFirst) r.Extend(extension());
    r.Add(ClassBinding<Widget>("Ext.Widget").Method("Value", &Widget::Value));
    if (!extensionFirst) r.Extend(extension());
    r.Add(ClassBinding<Factory>("Factory").Static("Make", &Factory::Make));
    LuaEnv env;
    ASSERT_TRUE(env.Install(r));
    RunLua(env, "w = Factory.Make() t = w:Triple() v = w:Value() ok, err = pcall(w.Triple, 1)");
    EXPECT_EQ(GlobalText(env, "t"), "21") << extensionFirst;
    EXPECT_EQ(GlobalText(env, "v"), "7");
    EXPECT_NE(GlobalText(env, "err").find("invalid arguments to Ext.Widget.Triple!"), std::string::npos) << GlobalText(env, "err");
    EXPECT_THROW(r.Extend(ClassBinding<Widget>("Ext.Widget").Method("Value", &Widget::Value)), std::logic_error);
  }
}

}  // namespace
}  // namespace script
