// The culling controllers on a real engine and camera: objects go off and on as the main camera
// moves, an enabled animator keeps a hidden object on, several spheres report by index into the
// array of the latest Apply, and scripts drive both through their rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lua/ExportList.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Camera.h"
#include "platform/script/LuaEnv.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/CullGroupController.h"
#include "view/MultipleCullGroupController.h"

namespace {

using engine::Vector3;

struct CullTest : testing::Test {
  gorse::test::EngineHarness h;
  engine::SceneObject* cameraObject = nullptr;
  void SetUp() override { h.engine().SetScreenSize({1000, 1000}); }
  engine::Camera* MakeCamera(bool tagged = true) {
    cameraObject = h.engine().CreateObject("Main Camera");
    if (tagged) cameraObject->SetTag("MainCamera");
    auto* cam = cameraObject->AddComponent<engine::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 5;  // sees x and y in -5..5
    cameraObject->transform()->SetPosition({0, 0, -10});
    return cam;
  }
  void LookAt(float x) { cameraObject->transform()->SetPosition({x, 0, -10}); }
};

TEST_F(CullTest, WithoutAMainCameraInitDoesNothingUntilOneExists) {
  engine::SceneObject* o = h.engine().CreateObject("tree");
  o->transform()->SetPosition({20, 0, 0});
  auto* c = o->AddComponent<CullGroupController>();
  c->Init();
  EXPECT_EQ(c->group(), nullptr);
  EXPECT_TRUE(o->activeSelf());
  MakeCamera(/*tagged=*/false);  // a camera, but not the main one
  c->Init();
  EXPECT_EQ(c->group(), nullptr);
  cameraObject->SetTag("MainCamera");
  c->Init();
  ASSERT_NE(c->group(), nullptr);
  EXPECT_FALSE(o->activeSelf());  // not evaluated yet: hidden until the frame says otherwise
  LookAt(20);
  h.Frames(1);
  EXPECT_TRUE(o->activeSelf());
  LookAt(0);
  h.Frames(1);
  EXPECT_FALSE(o->activeSelf());
  c->PublicOnDestroy();
  EXPECT_EQ(c->group(), nullptr);
}

TEST_F(CullTest, AnEnabledAnimatorKeepsAHiddenObjectOn) {
  MakeCamera();
  engine::SceneObject* o = h.engine().CreateObject("door");
  auto* animator = o->AddComponent<engine::Animator>();
  auto* c = o->AddComponent<CullGroupController>();
  c->Radius = 1;
  c->Init();
  h.Frames(1);
  EXPECT_TRUE(o->activeSelf());
  o->transform()->SetPosition({30, 0, 0});
  c->UpdatePos();
  h.Frames(1);
  EXPECT_TRUE(o->activeSelf());  // hidden, but animating
  animator->SetEnabled(false);
  o->transform()->SetPosition({0, 0, 0});
  c->UpdatePos();
  h.Frames(1);
  o->transform()->SetPosition({30, 0, 0});
  c->UpdatePos();
  h.Frames(1);
  EXPECT_FALSE(o->activeSelf());  // animator off: the object goes
  o->transform()->SetPosition({0, 0, 0});
  c->UpdatePos();
  h.Frames(1);
  EXPECT_TRUE(o->activeSelf());  // and comes back with the next visible report
}

TEST_F(CullTest, SeveralSpheresReportByIndexIntoTheLatestArray) {
  MakeCamera();
  auto* m = h.engine().CreateObject("grid")->AddComponent<MultipleCullGroupController>();
  m->Radius = 0.5f;
  m->AddBoundingSphere(0, 0, 0);
  m->AddBoundingSphere(20, 0, 0);
  std::vector<std::pair<int, bool>> events;
  m->Apply([&](int i, bool v) { events.emplace_back(i, v); });
  h.Frames(1);
  EXPECT_THAT(events, testing::ElementsAre(std::pair{0, true}));
  const engine::CullingGroup* first = m->group();
  m->AddBoundingSphere(40, 0, 0);  // waits for the next Apply
  LookAt(40);
  events.clear();
  h.Frames(1);
  EXPECT_THAT(events, testing::ElementsAre(std::pair{0, false}));
  m->Apply([&](int i, bool v) { events.emplace_back(i, v); });
  EXPECT_EQ(m->group(), first);  // one group, a new array
  events.clear();
  h.Frames(1);
  EXPECT_THAT(events, testing::ElementsAre(std::pair{2, true}));
  // A callback that clears the controller from inside the report is safe.
  m->Apply([&](int, bool) { m->Clear(); });
  LookAt(0);
  h.Frames(1);
  EXPECT_EQ(m->group(), nullptr);
  EXPECT_EQ(m->pendingSphereCount(), 0u);
}

TEST_F(CullTest, ScriptsDriveBothControllers) {
  MakeCamera();
  script::LuaEnv env;
  ASSERT_TRUE(env.Install(lua::ExportList()));
  ASSERT_EQ(env.DoString(R"(
    local go = SceneObject('grid')
    local m = go:AddComponent('MultipleCullGroupController')
    m.Radius = 0.5
    m.Offset = Vector3(0, 0, 0)
    m:AddBoundingSphere(0, 0, 0)
    m:AddBoundingSphere(50, 0, 0)
    seen = ''
    m:Apply(function(i, v) seen = seen .. i .. (v and '+' or '-') end)
    local tree = SceneObject('tree')
    tree.transform.position = Vector3(30, 0, 0)
    c = tree:AddComponent('CullGroupController')
    c.Radius = 2
    c:Init()
    radius = c.Radius
  )", "test"), script::CallStatus::Ok);
  h.Frames(1);
  env.DoString("__t = seen .. '|' .. tostring(radius)", "read");
  EXPECT_EQ(env.Globals().Get<std::string>("__t").value_or(""), "0+|2.0");
  EXPECT_NE(env.DoString("c.Radius = 0/0", "bad"), script::CallStatus::Ok);
  EXPECT_TRUE(h.Logged("invalid arguments to CullGroupController.Radius!"));
}

}  // namespace
