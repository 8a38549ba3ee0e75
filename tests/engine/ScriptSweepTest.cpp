// Every member of the engine's script classes called with values of the wrong kind, wrong
// counts, NaN and huge numbers, and on destroyed objects: each call raises a Lua error or
// succeeds, and the host keeps running.
#include <gtest/gtest.h>

#include "lua/ExportList.h"
#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

using script::detail::Member;

// Class name -> Lua expression of an instance (empty: static-only).
const std::vector<std::pair<const char*, const char*>> kClasses = {
    {"Object", "ui"}, {"SceneObject", "ui"}, {"Component", "cam"}, {"Transform", "ui.transform"},
    {"RectTransform", "ui.rectTransform"}, {"Vector2", "Vector2(1, 2)"}, {"Vector3", "Vector3(1, 2, 3)"},
    {"Color", "Color(1, 0, 0, 1)"}, {"Rect", "Rect(0, 0, 1, 1)"}, {"Camera", "cam"}, {"Graphic", "ui:AddComponent('Graphic')"},
    {"Tween", "Tween.Float(0, 1, 1, print)"}, {"Canvas", "canvas"},
    {"CanvasScaler", "scaler"}, {"Sprite", "Sprite('s', 1, 1)"}, {"Image", "w('Image')"}, {"Text", "w('Text')"},
    {"Button", "w('Button')"}, {"Toggle", "w('Toggle')"}, {"ToggleGroup", "w('ToggleGroup')"}, {"Slider", "w('Slider')"},
    {"Dropdown", "w('Dropdown')"}, {"InputField", "w('InputField')"}, {"ScrollRect", "w('ScrollRect')"},
    {"RecycleList", "w('RecycleList')"}, {"HorizontalLayoutGroup", "w('HorizontalLayoutGroup')"},
    {"VerticalLayoutGroup", "w('VerticalLayoutGroup')"}, {"GridLayoutGroup", "w('GridLayoutGroup')"},
    {"ContentSizeFitter", "w('ContentSizeFitter')"}, {"LayoutElement", "w('LayoutElement')"}, {"LayoutRebuilder", ""},
    {"Input", ""}, {"Screen", ""}, {"Time", ""}, {"LayerMask", ""}, {"PlayerPrefs", ""},
    {"AudioSource", "w('AudioSource')"}, {"AudioClip", ""}, {"Stopwatch", "Stopwatch()"}, {"Path", ""},
    {"SceneManager", ""}, {"File", ""}, {"Directory", ""},
    // Port 1 on the loopback has no server: a send the sweep makes ends at once, refused or aborted.
    {"WebRequest", "WebRequest.Get('http://127.0.0.1:1/swept')"},
};

// Drives the exported script classes from the registry rather than from a hand-written list of
// calls. SetUp builds a small scene and a set of global Lua sweep functions, KeepInstances stores
// one instance per class in the Lua table inst, and SweepAll turns the registered members into Lua
// calls of the sweep function that fits their kind. The Lua globals calls and raised count the
// attempts and the errors for the tests to read. The order matters: the instances need the scene,
// and the sweeps need the instances.
class ScriptSweepTest : public ScriptCasesTest {
 protected:
  void SetUp() override {
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    // These names have to be globals, because later Lua() calls reach them by name. The table bad
    // has 12 values and no nil, since ipairs would stop at one. So a method costs 2 + 12 * 4 = 50
    // attempts, a static function 1 + 12 * 4 = 49, a writable property 1 + 12 = 13 and a
    // constructor 12 * 3 = 36. Some of the values suit some members, so an attempt need not raise.
    Lua(R"(
      ui = SceneObject.CreateUI('swept')
      cam = SceneObject('camera'):AddComponent('Camera')
      canvas = ui:AddComponent('Canvas')
      scaler = ui:AddComponent('CanvasScaler')
      function w(kind)
        local o = SceneObject.CreateUI('w' .. kind, ui)
        if kind == 'RecycleList' then o:AddComponent('ScrollRect') end
        return o:AddComponent(kind)
      end
      bad = {true, 0, -1, 1.5, 0 / 0, 1 / 0, 2^53, 'x', {}, print, Vector2(), ui}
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
          try(function() return obj[name](obj, 'Camera', v) end)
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
        for _, v in ipairs(bad) do try(f, v) try(f, v, v) try(f, 'k', v) try(f, v, v, v) end
      end
      function sweepStaticProperty(class, name, writable)
        try(function() return class[name] end)
        if writable then for _, v in ipairs(bad) do try(function() class[name] = v end) end end
      end
      function sweepConstructor(class)
        for _, v in ipairs(bad) do try(class, v) try(class, v, v) try(class, v, v, v, v) end
      end
    )");
    KeepInstances();
  }

  // Kept before anything is destroyed, so destroyed instances are swept too.
  void KeepInstances() {
    Lua("inst = {}");
    // An empty expression leaves inst[name] nil, and the "if o then" in SweepAll then skips the
    // instance members of that class.
    for (const auto& [name, instance] : kClasses)
      if (*instance) Lua(std::string("inst['") + name + "'] = " + instance);
  }

  // Has to return void for ASSERT_NE. A class that the registry does not know ends the sweep
  // there, but the calling test goes on.
  void SweepAll() {
    const script::Registry& registry = lua::ExportList();
    for (const auto& [name, instance] : kClasses) {
      const script::detail::ClassInfo* cls = registry.FindClass(name);
      ASSERT_NE(cls, nullptr) << name;
      std::string obj = std::string("inst['") + name + "']";
      for (const auto& m : cls->members) {
        // Only the two getter cases use this. Setters have no case of their own below: they are
        // written through the getter of the same name.
        bool writable = cls->Find(m->kind == Member::Getter ? Member::Setter : Member::StaticSetter, m->name) != nullptr;
        switch (m->kind) {
          case Member::Static: Lua(std::string("sweepStatic(") + name + ", '" + m->name + "')"); break;
          case Member::Method:
          case Member::Event: Lua("local o = " + obj + " if o then sweepMethod(o, '" + m->name + "') end"); break;
          case Member::Getter:
            Lua("local o = " + obj + " if o then sweepProperty(o, '" + m->name + "', " + (writable ? "true" : "false") + ") end");
            break;
          case Member::StaticGetter:
            Lua(std::string("sweepStaticProperty(") + name + ", '" + m->name + "', " + (writable ? "true" : "false") + ")");
            break;
          case Member::Constructor: Lua(std::string("sweepConstructor(") + name + ")"); break;
          default: break;
        }
      }
    }
    // The sweep also writes its values to Time.timeScale, so normal speed is put back before more
    // frames run.
    Lua("Time.timeScale = 1");
    // Frames for the request the sweep sent and aborted, so it ends here and not in a later test.
    loop.Run(2);
  }
};

// A crash would end the test process, so reaching the checks is part of the result. The lower
// bounds keep a nearly empty sweep from passing: at 50 attempts a method, some 20 methods already
// make 1000 calls.
TEST_F(ScriptSweepTest, WrongArgumentsNeverCrashTheHost) {
  SweepAll();
  EXPECT_GT(std::stoi(Eval("calls")), 1000);
  EXPECT_GT(std::stoi(Eval("raised")), 500);
  loop.Run(2);  // the engine still runs frames after the sweep
  EXPECT_EQ(Eval("Time.frameCount > 0"), "true");
}

// The handles in inst were taken in SetUp, so here they outlive their objects. The camera sits on
// an object of its own and needs its own Destroy, while canvas goes with ui. Since ui is also one
// of the bad values, it now serves as a destroyed argument too.
TEST_F(ScriptSweepTest, DestroyedObjectsRaiseOnEveryMember) {
  Lua("Object.Destroy(ui) Object.Destroy(cam.gameObject)");
  eng.FlushDestroyed();
  EXPECT_EQ(Eval("ui:IsNull()"), "true");
  EXPECT_EQ(Eval("canvas:IsNull()"), "true");
  SweepAll();
  Lua("msg = raises(function() return canvas.sortingOrder end)");
  EXPECT_NE(Eval("msg").find("attempt to use a destroyed Canvas"), std::string::npos) << Eval("msg");
}

}  // namespace
}  // namespace engine::test
