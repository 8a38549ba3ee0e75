// The scratch components as a game script sets them up through the real host: added by name
// beside a skeleton the script built, keys from injected input, the look and the physics step
// checked from both sides of the bridge.
#include <gtest/gtest.h>

#include "devtools/Test.h"
#include "devtools/TestButtonLongPress.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Renderer.h"
#include "tests/lua/LuaTestSupport.h"

namespace {

class ScriptTestComponentTest : public lua::test::LuaHostTest {};

TEST_F(ScriptTestComponentTest, AScriptAddsTheScratchComponentsByName) {
  Start(lua::test::kRecordingEntry);
  Lua(R"(
    hero = SceneObject('hero')
    hero:AddComponent('SkeletonAnimation')
    renderer = hero:AddComponent('SkinnedMeshRenderer')
    renderer.sharedMaterial = Material('UI/Default')
    scratch = hero:AddComponent('Test')
    button = SceneObject('hold')
    placeholder = button:AddComponent('TestButtonLongPress')
    ok = scratch ~= nil and placeholder ~= nil and hero:GetComponent('Test') ~= nil
  )");
  EXPECT_EQ(Eval("ok"), "true");
  engine::SceneObject* hero = eng.Find("hero");
  ASSERT_NE(hero, nullptr);
  auto* skeleton = hero->GetComponent<engine::SkeletonAnimation>();
  auto* renderer = hero->GetComponent<engine::SkinnedMeshRenderer>();
  ASSERT_NE(hero->GetComponent<::Test>(), nullptr);
  ASSERT_NE(eng.Find("hold")->GetComponent<TestButtonLongPress>(), nullptr);

  const int64_t steps = engine::Physics2D::simulatedSteps();
  eng.input().InjectKeyPress("A");
  eng.input().InjectKeyPress("C");
  loop.Run(1);
  auto gray = skeleton->GetMaterialOverride(renderer->sharedMaterial.get());
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->shader()->name(), engine::SkeletonAnimation::kGrayscaleShaderName);
  EXPECT_EQ(engine::Physics2D::simulatedSteps() - steps, 1);
  // The script still sees its own material, untouched.
  EXPECT_EQ(Eval("renderer.sharedMaterial.shaderName"), "UI/Default");

  eng.input().InjectKeyPress("B");
  loop.Run(1);
  EXPECT_EQ(skeleton->materialOverrideCount(), 0u);

  // Removed by the script: the keys reach nothing any more.
  Lua("Object.Destroy(scratch)");
  loop.Run(1);
  eng.input().InjectKeyPress("A");
  loop.Run(1);
  EXPECT_EQ(skeleton->materialOverrideCount(), 0u);
}

}  // namespace
