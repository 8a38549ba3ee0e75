// Restart loads the start-up scene as the only scene; survivors stay.
#include <gtest/gtest.h>

#include "boot/ApplicationManager.h"
#include "platform/engine/Engine.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;

class RestartTest : public content_test::ContentTest {};

TEST_F(RestartTest, RestartReplacesTheScenesAndKeepsSurvivors) {
  catalog::ContentWriter w;
  w.AddAsset({"Assets/Scenes/Boot.scene", Guid(1), catalog::AssetType::Scene, "scenes.bundle", {"Default"}},
             R"({"name":"Boot","objects":[{"name":"Driver"}]})");
  Install(w);
  auto* app = harness.engine().CreateObject("app")->AddComponent<ApplicationManager>();
  app->_initScene = AssetReference{Guid(1)};
  engine::Ref<engine::SceneObject> plain(harness.engine().CreateObject("level object"));
  int tweenDone = 0;
  (void)tweenDone;
  app->Restart();
  ASSERT_TRUE(RunUntil([&] { return harness.engine().Find("Driver") != nullptr; }));
  EXPECT_FALSE(plain);
  EXPECT_EQ(ApplicationManager::Instance.get(), app);
  EXPECT_EQ(harness.engine().scenes().sceneCount(), 1u);
  EXPECT_EQ(harness.engine().scenes().GetSceneAt(0)->name(), "Boot");
  // Twice: the old start-up scene goes, a fresh one comes.
  engine::Ref<engine::SceneObject> driver(harness.engine().Find("Driver"));
  app->Restart();
  ASSERT_TRUE(RunUntil([&] { return !driver && harness.engine().Find("Driver") != nullptr; }));
}

}  // namespace
