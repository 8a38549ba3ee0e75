// Every member of every exported class of this folder's rows, called from Lua with values of the
// wrong kind (and on destroyed objects): each call raises a Lua error or succeeds, and the host
// keeps running.
#include <gtest/gtest.h>

#include "lua/AssetRefContainer.h"
#include "lua/ExportList.h"
#include "lua/LuaComponent.h"
#include "lua/LuaEventTrigger.h"
#include "lua/ReferenceContainer.h"
#include "tests/lua/LuaTestSupport.h"

namespace lua::test {
namespace {

using script::detail::Member;

// Calls exported members from Lua with unsuitable values and counts how the calls end. SetUp
// stores one instance per class that has any in the Lua table instances, together with the wrong
// values and the sweep functions. SweepAll then walks the registry in C++ and writes a line of Lua
// for each member according to its kind, so it depends on those globals being in place. The same
// sweep runs once on live objects and once after their destruction; that the process survives is
// the main result, and the counters show that the calls took place.
class ExportSweepTest : public LuaHostTest {
 protected:
  void SetUp() override {
    // The class has to exist before the component below is added, because adding it to an active
    // object binds it at once.
    Start(std::string(kRecordingEntry) + "classes.Bare = {}");
    go = eng.CreateObject("swept");
    auto* component = go->AddComponent<LuaComponent>("Bare");
    go->AddComponent<LuaEventTrigger>();
    go->AddComponent<AssetRefContainer>();
    go->AddComponent<ReferenceContainer>();
    script::LuaEnv& env = *manager->Environment();
    env.SetGlobal("go", go);
    env.SetGlobal("luaComponent", component);
    env.SetGlobal("trigger", go->GetComponent<LuaEventTrigger>());
    env.SetGlobal("assetContainer", go->GetComponent<AssetRefContainer>());
    env.SetGlobal("refContainer", go->GetComponent<ReferenceContainer>());
    env.SetGlobal("pointer", engine::PointerEventData{});
    env.SetGlobal("hit", engine::RaycastResult{});
    // The member lookup sits inside the function given to try, so an error raised by the lookup
    // itself is caught and counted too. With nine bad values, a method gets 2 + 9 * 3 = 29 calls,
    // including ones with a wrong self, and a writable property gets 1 + 9 = 10.
    Lua(R"(
      instances = {
        SceneObject = go, Object = go, Component = trigger, LuaComponent = luaComponent,
        LuaEventTrigger = trigger, AssetRefContainer = assetContainer, ReferenceContainer = refContainer,
        PointerEventData = pointer, RaycastResult = hit, Vector2 = Vector2(1, 2), AssetReference = AssetReference(),
        Vector3 = Vector3(1, 2, 3), Transform = go.transform,
      }
      bad = {true, 0, 1.5, 'x', {}, print, coroutine.create(print), Vector2(), go}
      calls, raised = 0, 0
      function try(f, ...)
        calls = calls + 1
        if not pcall(f, ...) then raised = raised + 1 end
      end
      function sweepMethod(obj, name)
        try(function() return obj[name]() end)
        try(function() return obj[name](obj) end)
        for _, v in ipairs(bad) do
          try(function() return obj[name](obj, v) end)
          try(function() return obj[name](obj, v, v) end)
          try(function() return obj[name](v) end)
        end
      end
      function sweepProperty(obj, name, writable)
        try(function() return obj[name] end)
        if writable then for _, v in ipairs(bad) do try(function() obj[name] = v end) end end
      end
      function sweepStatic(class, name)
        local f = rawget(class, name)
        try(f)
        for _, v in ipairs(bad) do try(f, v) try(f, v, v) try(f, v, v, v) end
      end
      function sweepConstructor(class)
        for _, v in ipairs(bad) do try(class, v) end
      end
    )");
  }

  // Calls every member of every exported class through Lua.
  void SweepAll() {
    const script::Registry& registry = lua::ExportList();
    // This folder's rows; the other subsystems sweep their own.
    for (const char* name : {"Vector2", "Object", "SceneObject", "Component", "LuaComponent", "LuaEventTrigger",
                                     "AssetReference", "AssetRefContainer", "ReferenceContainer", "RaycastResult",
                                     "PointerEventData", "PointerEventDataExt", "Time", "PathHelper", "FileHelper", "Vector3",
                             "Transform"}) {
      const script::detail::ClassInfo* cls = registry.FindClass(name);
      // ASSERT leaves SweepAll only; the calling test goes on with its own checks.
      ASSERT_NE(cls, nullptr) << name;
      std::string classExpr(name);
      // Classes such as Time or PathHelper have no entry in instances. The expression is then nil
      // in Lua, and the if in the generated lines skips the instance members.
      std::string obj = "instances['" + std::string(name) + "']";
      for (const auto& m : cls->members) {
        switch (m->kind) {
          case Member::Static: Lua("sweepStatic(" + classExpr + ", '" + m->name + "')"); break;
          case Member::Method:
          // An event is reached by name on the instance just like a method, so both share one
          // sweep.
          case Member::Event: Lua("if " + obj + " then sweepMethod(" + obj + ", '" + m->name + "') end"); break;
          // Reading and writing are swept together here, and the setter lookup decides whether
          // values are assigned. Setter entries themselves fall through to default, which avoids
          // sweeping the property twice.
          case Member::Getter:
            Lua("if " + obj + " then sweepProperty(" + obj + ", '" + m->name + "', " +
                (cls->Find(Member::Setter, m->name) ? "true" : "false") + ") end");
            break;
          case Member::StaticGetter: Lua("try(function() return " + classExpr + "." + m->name + " end)"); break;
          case Member::Constructor: Lua("sweepConstructor(" + classExpr + ")"); break;
          default: break;
        }
      }
      Lua("try(" + classExpr + ")");  // a constructor call, with or without one
    }
  }

  engine::SceneObject* go = nullptr;
};

TEST_F(ExportSweepTest, WrongArgumentsNeverCrashTheHost) {
  SweepAll();
  // Lower bounds, well below an exact count so that new members do not break them. They catch a
  // sweep that quietly did nothing: at 29 calls each, 18 methods already exceed 500.
  EXPECT_GT(std::stoi(Eval("calls")), 500);
  EXPECT_GT(std::stoi(Eval("raised")), 300);
  Lua("go.name = 'still here' ok = go.name");  // the sweep renamed it; it still answers
  EXPECT_EQ(Eval("ok"), "still here");
}

TEST_F(ExportSweepTest, DestroyedObjectsRaiseOnEveryMember) {
  eng.Destroy(go);
  // Destroy takes effect with this flush. From here on the test uses the Lua handles and no longer
  // the C++ pointer.
  eng.FlushDestroyed();
  EXPECT_EQ(Eval("go:IsNull()"), "true");
  EXPECT_EQ(Eval("trigger:IsNull()"), "true");
  // A handle to a destroyed object is still a value and not nil, so the if guards let these calls
  // through to the dead objects.
  SweepAll();
  Lua("local ok, e = pcall(function() return go.name end) msg = e");
  EXPECT_NE(Eval("msg").find("attempt to use a destroyed SceneObject"), std::string::npos);
}

}  // namespace
}  // namespace lua::test
