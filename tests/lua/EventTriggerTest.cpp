// Pointer events from the engine's event system reaching script callbacks through
// LuaEventTrigger, the one-pointer-at-a-time rule, pass-through to the object below, and the
// hit-list walk.
#include <gtest/gtest.h>

#include "lua/LuaEventTrigger.h"
#include "lua/PointerEventDataExt.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/RectTransform.h"
#include "tests/lua/LuaTestSupport.h"

namespace lua::test {
namespace {

using engine::SceneObject;
using engine::Vector2;

// Lays overlapping boxes on one canvas and checks which pointer events a LuaEventTrigger hands on
// to Lua. The watch function installs callbacks that append tag:kind plus pointer id to the Lua
// table got, so a press on pointer 0 becomes top:down0. The usual path is Watch, inject input,
// Process to deliver it, then Got to compare the joined record. Some tests call the trigger or
// PointerEventDataExt directly instead, to reach states that injected input does not easily
// produce.
constexpr const char* kTriggers = R"(
got = {}
function watch(go, tag)
  local t = go:GetLuaEventTrigger()
  local function on(kind) return function(ev) got[#got + 1] = tag .. ':' .. kind .. ev.pointerId end end
  t.OnLuaPointerDown = on('down')
  t.OnLuaPointerUp = on('up')
  t.OnLuaPointerClick = on('click')
  t.OnLuaBeginDrag = on('begin')
  t.OnLuaDrag = on('drag')
  t.OnLuaEndDrag = on('end')
  t.OnLuaScroll = on('scroll')
  t.OnLuaPointerExit = on('exit')
end
)";

class EventTriggerTest : public LuaHostTest {
 protected:
  // Anchors from 0,0 to 1,1 with a zero size delta stretch the canvas over its parent. The order
  // of the boxes matters: top is made after bottom under the same parent, so it takes the pointer
  // where the two overlap.
  void SetUp() override {
    Start(std::string(kRecordingEntry) + kTriggers);
    canvas = eng.CreateUIObject("canvas");
    canvas->rectTransform()->SetAnchorMin({0, 0});
    canvas->rectTransform()->SetAnchorMax({1, 1});
    canvas->rectTransform()->SetSizeDelta({0, 0});
    bottom = Box("bottom", {0, 0}, {600, 600});
    top = Box("top", {0, 0}, {200, 200});
  }
  SceneObject* Box(const std::string& name, Vector2 pos, Vector2 size) {
    SceneObject* o = eng.CreateUIObject(name, canvas);
    o->rectTransform()->SetAnchoredPosition(pos);
    o->rectTransform()->SetSizeDelta(size);
    o->AddComponent<engine::Graphic>();
    o->AddComponent<LuaEventTrigger>();
    return o;
  }
  // The object reaches Lua through the global __go, because the source text can only carry
  // strings. The tag is pasted between single quotes and so must not contain one.
  void Watch(SceneObject* o, const std::string& tag) {
    manager->Environment()->SetGlobal("__go", o);
    Lua("watch(__go, '" + tag + "')");
  }
  // Reading also empties the record, so each call returns just what arrived since the previous
  // one. Tests that check a record several times keep it in a local.
  std::string Got() {
    std::string g = Eval("table.concat(got, ' ')");
    Lua("got = {}");
    return g;
  }
  static constexpr Vector2 kCentre{540, 960};  // over top (and bottom below it)
  SceneObject* canvas;
  SceneObject* bottom;
  SceneObject* top;
};

TEST_F(EventTriggerTest, PointerEventsReachTheScriptCallbacks) {
  Watch(top, "top");
  eng.events().InjectTap(0, kCentre);
  eng.events().Process();
  EXPECT_EQ(Got(), "top:down0 top:up0 top:click0 top:exit0");  // touch: lifting the finger exits
  eng.events().InjectScroll(5, kCentre, {0, 3});
  eng.events().Process();
  EXPECT_EQ(Got(), "top:scroll5");  // scroll from any pointer
  eng.events().InjectPointerDown(0, kCentre);
  // The move of 60 stays within top, whose half width is 100, so press, drag and release all
  // belong to the same object. The checks below search for single entries and leave the rest of
  // the sequence open.
  eng.events().InjectPointerMove(0, {kCentre.x + 60, kCentre.y});
  eng.events().InjectPointerUp(0, {kCentre.x + 60, kCentre.y});
  eng.events().Process();
  std::string g = Got();
  EXPECT_NE(g.find("top:down0"), std::string::npos) << g;
  EXPECT_NE(g.find("top:begin0"), std::string::npos) << g;
  EXPECT_NE(g.find("top:drag0"), std::string::npos) << g;
  EXPECT_NE(g.find("top:end0"), std::string::npos) << g;
}

TEST_F(EventTriggerTest, SecondFingerIsIgnoredWhileTheFirstIsDown) {
  Watch(top, "top");
  auto& events = eng.events();
  events.InjectPointerDown(0, kCentre);
  // Finger 1 goes down and up while finger 0 holds. Its release must not end the hold either: up0
  // and click0 still arrive afterwards.
  events.InjectPointerDown(1, kCentre);
  events.InjectPointerUp(1, kCentre);
  events.InjectPointerUp(0, kCentre);
  events.Process();
  EXPECT_EQ(Got(), "top:down0 top:up0 top:click0 top:exit0");
  events.InjectTap(1, kCentre);  // after the release any finger is followed
  events.Process();
  EXPECT_EQ(Got(), "top:down1 top:up1 top:click1 top:exit1");
}

TEST_F(EventTriggerTest, PointerRuleEdges) {
  Watch(top, "top");
  auto* trigger = top->GetComponent<LuaEventTrigger>();
  engine::PointerEventData data;
  data.pointerId = 0;  // before any press pointer 0 passes (the start value)
  trigger->OnPointerClick(data);
  data.pointerId = 3;
  trigger->OnPointerClick(data);
  EXPECT_EQ(Got(), "top:click0");
  // Emptied so that the check below can only be met by an error from OnPointerUp. That call logs
  // the error and still runs the callback, which is why up0 is recorded.
  errors.clear();
  data.pointerId = 0;
  trigger->OnPointerUp(data);  // no press before it
  EXPECT_TRUE(ErrorContains("should not happen"));
  EXPECT_EQ(Got(), "top:up0");
}

TEST_F(EventTriggerTest, ScriptPassesTheClickToTheObjectBelow) {
  Watch(bottom, "bottom");
  manager->Environment()->SetGlobal("topGo", top);
  Lua(R"(
    passed = nil
    topGo:GetLuaEventTrigger().OnLuaPointerClick = function(ev) passed = ev:PassClickEvent(topGo) end
  )");
  eng.events().InjectTap(0, kCentre);
  eng.events().Process();
  EXPECT_EQ(Eval("passed"), "true");
  std::string g = Got();
  EXPECT_NE(g.find("bottom:click0"), std::string::npos) << g;
  // The static form; nothing below bottom takes clicks.
  manager->Environment()->SetGlobal("bottomGo", bottom);
  // This replaces the recording callback that Watch had set on bottom, and stores the result in a
  // global for Eval to read.
  Lua("bottomGo:GetLuaEventTrigger().OnLuaPointerClick = function(ev) again = PointerEventDataExt.PassClickEvent(ev, bottomGo) end");
  eng.events().InjectTap(0, {300, 700});  // bottom only
  eng.events().Process();
  EXPECT_EQ(Eval("again"), "false");
}

TEST_F(EventTriggerTest, ScriptsSeeTheLiveEventDataOnlyDuringTheCallback) {
  manager->Environment()->SetGlobal("topGo", top);
  Lua(R"(
    kept = nil
    topGo:GetLuaEventTrigger().OnLuaPointerClick = function(ev) ev:Use() kept = ev during = ev:IsNull() end
  )");
  auto* trigger = top->GetComponent<LuaEventTrigger>();
  engine::PointerEventData data;
  trigger->OnPointerClick(data);
  // Use was called from Lua on ev, and the flag shows on the C++ variable, so the callback worked
  // on this very object and not on a copy.
  EXPECT_TRUE(data.used());  // the host's own data
  EXPECT_EQ(Eval("during"), "false");
  // The C++ data is still alive here, yet the handle the script kept is already dead: its life
  // ends with the callback, not with the data.
  EXPECT_EQ(Eval("kept:IsNull()"), "true");
  Lua("ok, err = pcall(function() return kept.pointerId end)");
  EXPECT_NE(Eval("err").find("destroyed PointerEventData"), std::string::npos);
}

TEST_F(EventTriggerTest, PassEventWithoutObjectLogs) {
  engine::PointerEventData data;
  data.position = kCentre;
  EXPECT_FALSE(PointerEventDataExt::PassClickEvent(data, nullptr));
  EXPECT_TRUE(ErrorContains("PassEvent failed, go = null"));
  data.position = {5, 5};  // nothing there
  EXPECT_FALSE(PointerEventDataExt::PassClickEvent(data, top));
}

TEST_F(EventTriggerTest, NextRaycastObjectTable) {
  SceneObject* a = top;
  SceneObject* b = bottom;
  SceneObject* c = canvas;
  auto hit = [](SceneObject* o) {
    engine::RaycastResult r;
    r.object = o;
    return r;
  };
  // The search starts behind the hits on cur. Hits a, a, b with cur a skip both entries and give
  // b, while b, a gives null because nothing follows a. If cur is not among the hits, as in b, c,
  // the first hit is the answer.
  struct Case {
    std::vector<engine::RaycastResult> hits;
    SceneObject* cur;
    SceneObject* next;
  } cases[] = {
      {{hit(a), hit(a), hit(b)}, a, b},
      {{hit(b), hit(c)}, a, b},
      {{hit(b), hit(a)}, a, nullptr},
      {{}, a, nullptr},
  };
  for (const auto& k : cases) EXPECT_EQ(PointerEventDataExt::GetNextRaycastSceneObject(k.hits, k.cur), k.next);
}

TEST_F(EventTriggerTest, ShutdownClearsEveryTriggersCallbacks) {
  Watch(top, "top");
  auto* trigger = top->GetComponent<LuaEventTrigger>();
  EXPECT_TRUE(trigger->OnLuaPointerClick);
  manager->Shutdown();
  // The component outlives the shutdown and can still be read. Both callbacks were set by Watch,
  // so finding them empty means the shutdown cleared them.
  EXPECT_FALSE(trigger->OnLuaPointerClick);
  EXPECT_FALSE(trigger->OnLuaScroll);
}

}  // namespace
}  // namespace lua::test
