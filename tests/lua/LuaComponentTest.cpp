// Script-bound components with real Lua: creation through "CreateLuaComponentByName", values
// given to the table, lifecycle calls, self and mutual references, failures, disposal.
#include <gtest/gtest.h>

#include "lua/LuaComponent.h"
#include "lua/ReferenceContainer.h"
#include "tests/lua/LuaTestSupport.h"

namespace lua::test {
namespace {

// Binds components to real Lua classes and checks which hooks run, in which order, and what their
// tables contain. Panel's hooks append label:hook to the global life through rec2, Bare has no
// hooks, and Broken raises in Awake. Make gives each object its own name as label, so the text
// from Life tells components apart. A component on an active object binds when it is added,
// otherwise on activation or when something asks for its table. Since life keeps growing, tests
// empty it before the part they want to see.
constexpr const char* kClasses = R"(
classes.Panel = {}
function classes.Panel:Awake() rec2(self, 'Awake') end
function classes.Panel:OnEnable() rec2(self, 'OnEnable') end
function classes.Panel:Start() rec2(self, 'Start') end
function classes.Panel:Update(dt) rec2(self, 'Update') end
function classes.Panel:UpdatePerSecond() rec2(self, 'PerSecond') end
function classes.Panel:OnDisable() rec2(self, 'OnDisable') end
function classes.Panel:OnDestroy() rec2(self, 'OnDestroy') end
function classes.Panel:Hello() rec2(self, 'Hello') end
classes.Bare = {}
classes.Broken = {}
function classes.Broken:Awake() error('awake broke') end
function classes.Broken:Start() rec2(self, 'BrokenStart') end
life = {}
function rec2(self, what) life[#life + 1] = (self.label or '?') .. ':' .. what end
)";

class LuaComponentTest : public LuaHostTest {
 protected:
  void SetUp() override { Start(std::string(kRecordingEntry) + kClasses); }
  // Inactive objects stay unbound until activated (tests add references first).
  LuaComponent* Make(const std::string& name, const std::string& type, bool active = true) {
    engine::SceneObject* o = eng.CreateObject(name);
    // Has to come before AddComponent: on an active object the component would bind at once, and
    // references added afterwards would miss the table.
    if (!active) o->SetActive(false);
    return o->AddComponent<LuaComponent>(type, std::nullopt, std::vector<LuaComponent::String>{{"label", name}});
  }
  std::string Life() { return Eval("table.concat(life, ' ')"); }
};

TEST_F(LuaComponentTest, LifecycleReachesTheScriptTable) {
  engine::SceneObject* o = eng.CreateObject("p");
  // Awake (with Init), OnEnable
  auto* c = o->AddComponent<LuaComponent>("Panel", std::nullopt, std::vector<LuaComponent::String>{{"label", "p"}});
  EXPECT_NE(Calls().find("create:Panel"), std::string::npos);
  loop.RunFrame();  // Start; the manager's first positive frame makes a per-second call; Update
  c->Call("Hello");
  o->SetActive(false);
  // The object is already inactive, so destroying it adds no second OnDisable; OnDestroy is the
  // one record that follows.
  eng.Destroy(o);
  eng.FlushDestroyed();
  EXPECT_EQ(Life(), "p:Awake p:OnEnable p:Start p:PerSecond p:Update p:Hello p:OnDisable p:OnDestroy");
}

TEST_F(LuaComponentTest, ValuesGivenToTheTable) {
  engine::SceneObject* target = eng.CreateObject("target");
  engine::SceneObject* holder = eng.CreateObject("holder");
  auto* container = holder->AddComponent<ReferenceContainer>();
  // This flag makes the container transparent: its entries are set on the table under their own
  // names, and the name it was referenced by stays nil. The second container leaves the flag alone
  // and arrives as an ordinary object.
  container->IsNeedSetValueToLua = true;
  container->m_objectReference = std::vector<ObjectReference>{{"fromContainer", target}, {"none", nullptr}};
  engine::SceneObject* plain = eng.CreateObject("plain");
  auto* opaque = plain->AddComponent<ReferenceContainer>();

  engine::SceneObject* o = eng.CreateObject("p");
  // The name label is given twice on purpose, once as an object and once as a string, to fix which
  // one wins.
  auto* c = o->AddComponent<LuaComponent>(
      "Bare", std::vector<ObjectReference>{{"target", target}, {"container", container}, {"opaque", opaque}, {"label", target}},
      std::vector<LuaComponent::String>{{"label", "text wins"}, {"title", "Hi"}});
  script::LuaTable t = c->GetLuaTable();
  ASSERT_TRUE(t);
  manager->Environment()->SetGlobal("t", t);
  EXPECT_EQ(Eval("t.target.name"), "target");
  EXPECT_EQ(Eval("t.fromContainer.name"), "target");  // transparent container: its names, not its own
  EXPECT_EQ(Eval("t.container"), "nil");
  EXPECT_EQ(Eval("t.opaque.sceneObject.name"), "plain");  // an ordinary container is itself
  EXPECT_EQ(Eval("t.label"), "text wins");
  EXPECT_EQ(Eval("t.title"), "Hi");
  EXPECT_EQ(Eval("t.gameObject == t.target"), "false");
  EXPECT_EQ(Eval("t.gameObject.name"), "p");
}

TEST_F(LuaComponentTest, ReferencedComponentIsBoundFirstAndSelfOrMutualReferencesEnd) {
  // Created inactive so that the references can be set in both directions before either one binds.
  LuaComponent* a = Make("a", "Bare", false);
  LuaComponent* b = Make("b", "Bare", false);
  LuaComponent* self = Make("self", "Bare", false);
  a->m_objectReference = std::vector<ObjectReference>{{"other", b}};
  b->m_objectReference = std::vector<ObjectReference>{{"other", a}};
  self->m_objectReference = std::vector<ObjectReference>{{"me", self}};
  // The table of the first component must be registered before its references are resolved, or the
  // way back from the second would start the binding over without end.
  a->sceneObject()->SetActive(true);  // binds a, which binds b, which refers back to a
  self->sceneObject()->SetActive(true);
  manager->Environment()->SetGlobal("ta", a->GetLuaTable());
  manager->Environment()->SetGlobal("ts", self->GetLuaTable());
  // Its own object was never activated; being referenced was enough to bind it.
  EXPECT_TRUE(b->IsBound());
  EXPECT_EQ(Eval("ta.other.label"), "b");
  // rawequal compares identity, so this proves that the way back leads to the same table and not
  // to a second one with equal contents.
  EXPECT_EQ(Eval("rawequal(ta.other.other, ta)"), "true");
  EXPECT_EQ(Eval("rawequal(ts.me, ts)"), "true");
}

TEST_F(LuaComponentTest, ReferenceToAComponentThatCannotBindIsNothing) {
  LuaComponent* a = Make("a", "Bare", false);
  LuaComponent* broken = Make("nobody", "NoSuchClass", false);
  a->m_objectReference = std::vector<ObjectReference>{{"other", broken}};
  // The failed reference does not stop this binding. The table is made without the entry, and the
  // error names the object and type that could not be bound.
  a->sceneObject()->SetActive(true);
  manager->Environment()->SetGlobal("ta", a->GetLuaTable());
  EXPECT_EQ(Eval("ta.other"), "nil");
  EXPECT_TRUE(ErrorContains("gave no table for nobody (NoSuchClass)"));
}

TEST_F(LuaComponentTest, MissingTypeOrManagerLogsAndRetriesLater) {
  LuaComponent* untyped = Make("u", "");
  EXPECT_TRUE(ErrorContains("lua type is not specified on u (LuaComponent)"));
  EXPECT_FALSE(untyped->IsBound());
  // A failed attempt is not final. Once the type is filled in, asking for the table tries again
  // and succeeds.
  untyped->m_type = "Bare";
  EXPECT_TRUE(untyped->GetLuaTable());

  manager->Shutdown();
  LuaComponent* early = Make("early", "Bare");
  EXPECT_TRUE(ErrorContains("luaManager hasn't initialized when init early (Bare)."));
  // Without a running manager there is still no table, but the component stays open for a later
  // attempt. After the new Start below, the same component binds.
  EXPECT_FALSE(early->GetLuaTable());
  Start(std::string(kRecordingEntry) + kClasses);
  EXPECT_TRUE(early->GetLuaTable());
}

TEST_F(LuaComponentTest, ErrorInALifecycleMethodEndsThatCallOnly) {
  Make("x", "Broken");
  EXPECT_TRUE(ErrorContains("awake broke"));
  // The failed Awake was logged and did not disable the component, so its Start still runs in this
  // frame.
  loop.RunFrame();
  EXPECT_EQ(Life(), "x:BrokenStart");
}

TEST_F(LuaComponentTest, ManagerShutdownDisposesEveryComponentActiveOrNot) {
  LuaComponent* on = Make("on", "Panel");
  LuaComponent* off = Make("off", "Panel");
  off->sceneObject()->SetActive(false);
  Lua("life = {}");
  manager->Shutdown();
  std::string calls = Calls();
  EXPECT_NE(calls.find("Destroy"), std::string::npos);
  // The inactive component is disposed as well, and the active one gets OnDestroy without an
  // OnDisable before it.
  EXPECT_EQ(Life(), "on:OnDestroy off:OnDestroy");
  EXPECT_FALSE(on->GetLuaTable());  // disposed: never binds again
  // Still counts as bound although its table is gone, which sets a disposed component apart from
  // one that has not been bound yet.
  EXPECT_TRUE(on->IsBound());
  loop.RunFrame();
  EXPECT_EQ(Life(), "on:OnDestroy off:OnDestroy");
}

TEST_F(LuaComponentTest, ScriptsCreateObjectsWithComponents) {
  Lua(R"(
    made = SceneObject('made')
    comp = made:AddLuaComponent('Panel')
    found = SceneObject.Find('made') == made
  )");
  EXPECT_EQ(Eval("found"), "true");
  EXPECT_EQ(Eval("comp:GetLuaTable() ~= nil"), "true");
  EXPECT_NE(Calls().find("create:Panel"), std::string::npos);
  Lua("Object.Destroy(made)");
  eng.FlushDestroyed();
  EXPECT_EQ(Eval("made:IsNull()"), "true");
  EXPECT_EQ(Eval("comp:IsNull()"), "true");
}

// Adding a component to a live object touches nobody else: no OnDisable/OnEnable for the
// siblings, and the per-second calls keep their order (the new one comes last).
TEST_F(LuaComponentTest, AddingAComponentGivesSiblingsNoExtraHooks) {
  LuaComponent* first = Make("host", "Panel");
  Make("other", "Panel");
  manager->Environment()->SetGlobal("go", first->sceneObject());
  // The label is set only after AddLuaComponent returns. Awake and OnEnable have run by then, so
  // their records carry the ? that rec2 uses for a missing label.
  Lua("life = {} added = go:AddLuaComponent('Panel') added:GetLuaTable().label = 'added'");
  EXPECT_EQ(Life(), "?:Awake ?:OnEnable");
  Lua("life = {}");
  loop.RunFrame();
  // The frame also records Start and Update, so the per-second entries are picked out before their
  // order is compared.
  Lua("perSecond = {} for _, e in ipairs(life) do if e:find('PerSecond') then perSecond[#perSecond + 1] = e end end");
  EXPECT_EQ(Eval("table.concat(perSecond, ' ')"), "host:PerSecond other:PerSecond added:PerSecond");
}

TEST_F(LuaComponentTest, ScriptsMoveTheirObject) {
  Make("mover", "Bare");
  manager->Environment()->SetGlobal("go", eng.Find("mover"));
  Lua("local t = go.transform t.localPosition = Vector3(1, 2, 3) t:Translate(Vector3(1, 0, 0)) p = t.localPosition");
  // Moving (1, 2, 3) by (1, 0, 0) gives (2, 2, 3). The decimals appear because the coordinates
  // come back to Lua as floats.
  EXPECT_EQ(Eval("p.x .. ',' .. p.y .. ',' .. p.z"), "2.0,2.0,3.0");
  EXPECT_FLOAT_EQ(eng.Find("mover")->transform()->localPosition().x, 2.0f);
  EXPECT_EQ(Eval("go.transform.sceneObject == go"), "true");
}

TEST_F(LuaComponentTest, GetLuaTableFromScriptsByTypeName) {
  Make("p", "Panel");
  Lua("found = nil");
  engine::SceneObject* o = eng.Find("p");
  manager->Environment()->SetGlobal("go", o);
  EXPECT_EQ(Eval("go:GetLuaTable('Panel').label"), "p");
  // The object does have a script component, but of another type; the lookup answers nil and
  // raises no error.
  EXPECT_EQ(Eval("go:GetLuaTable('Other')"), "nil");
}

}  // namespace
}  // namespace lua::test
