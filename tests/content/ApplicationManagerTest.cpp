// Restart loads the start-up scene as the only scene; survivors stay.
#include <gtest/gtest.h>

#include "boot/ApplicationManager.h"
#include "boot/BootExports.h"
#include "lua/ExportList.h"
#include "platform/engine/Engine.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/script/LuaEnv.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;

class RestartTest : public content_test::ContentTest {};

// A plain object must vanish with the old scenes while the manager's object lives on. The scene
// asset is registered under the same Guid that _initScene refers to, which is how Restart finds
// it.
TEST_F(RestartTest, RestartReplacesTheScenesAndKeepsSurvivors) {
  catalog::ContentWriter w;
  w.AddAsset({"Assets/Scenes/Boot.scene", Guid(1), catalog::AssetType::Scene, "scenes.bundle", {"Default"}},
             R"({"name":"Boot","objects":[{"name":"Driver"}]})");
  Install(w);
  auto* app = harness.engine().CreateObject("app")->AddComponent<ApplicationManager>();
  app->_initScene = AssetReference{Guid(1)};
  // The Ref turns false once its object is destroyed, so it can be tested after the restart where
  // a raw pointer would dangle.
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
  // Finding a Driver is not enough, since the old one would satisfy that at once. The old
  // reference must be dead and a new object present.
  ASSERT_TRUE(RunUntil([&] { return !driver && harness.engine().Find("Driver") != nullptr; }));
}

// The script rows as game scripts use them: the instance, Start recording the first-open time
// once, Restart into the start-up scene, the key as a field.
TEST_F(RestartTest, ScriptsRestartAndRecordTheFirstOpenTime) {
  catalog::ContentWriter w;
  w.AddAsset({"Assets/Scenes/Boot.scene", Guid(1), catalog::AssetType::Scene, "scenes.bundle", {"Default"}},
             R"({"name":"Boot","objects":[{"name":"Driver"}]})");
  Install(w);
  auto* app = harness.engine().CreateObject("app")->AddComponent<ApplicationManager>();
  app->_initScene = AssetReference{Guid(1)};
  // The stored value is removed first so that a positive number later can only come from Start in
  // this test. It is removed again at the end to leave nothing behind for other tests.
  engine::PlayerPrefs::DeleteKey(ApplicationManager::FirstOpenTimeKey);
  script::Registry rows;
  // Both sets of rows go into one registry before Install, since the environment takes its
  // bindings from there.
  lua::AddExportRows(rows);
  RegisterBootExports(rows);
  script::LuaEnv env;
  ASSERT_TRUE(env.Install(rows));
  // The script leaves key as a global so the C++ side can read the constant back. Restart only
  // begins the scene load here; the frames run afterwards complete it.
  ASSERT_EQ(env.DoString(R"(
    key = ApplicationManager.FirstOpenTimeKey
    ApplicationManager.Instance:Start()
    ApplicationManager.Instance:Restart()
  )", "rows"), script::CallStatus::Ok);
  EXPECT_EQ(env.Globals().Get<std::string>("key").value_or(""), "FirstOpenTime");
  EXPECT_GT(engine::PlayerPrefs::GetInt("FirstOpenTime"), 0);
  ASSERT_TRUE(RunUntil([&] { return harness.engine().Find("Driver") != nullptr; }));
  EXPECT_EQ(ApplicationManager::Instance.get(), app);
  engine::PlayerPrefs::DeleteKey(ApplicationManager::FirstOpenTimeKey);
}

}  // namespace
