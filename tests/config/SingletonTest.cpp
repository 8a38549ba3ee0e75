// The singleton bases' naming, registration and destroy rules, and the application manager.
#include <gtest/gtest.h>

#include "boot/ApplicationManager.h"
#include "boot/core/Singleton.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

// One small type per singleton base lets the tests pin down when an instance is registered,
// renamed, kept across scenes and cleared. The component types register as they are added to an
// object in an engine harness. Destroyed objects go away when a frame runs, so tests call Destroy
// and then Frames before looking again. kSingletonName is the text expected in object names and
// log lines. The final test covers a value that ApplicationManager stores once and then leaves
// alone.
class InScene final : public SingletonInScene<InScene> {
 public:
  static constexpr std::string_view kSingletonName = "InScene";
};
class Survivor final : public SingletonInSceneDontDestroy<Survivor> {
 public:
  static constexpr std::string_view kSingletonName = "Survivor";
};
class Mono final : public SingletonMono<Mono> {
 public:
  static constexpr std::string_view kSingletonName = "Mono";
};
class MonoKeep final : public SingletonMonoDontDestroy<MonoKeep> {
 public:
  static constexpr std::string_view kSingletonName = "MonoKeep";
};
// Needs no engine and no scene object, unlike the component types above.
struct Plain : Singleton<Plain> {
  int n = 0;
};

TEST(SingletonTest, PlainIsMadeOnceAndKept) {
  Plain::Instance().n = 7;
  EXPECT_EQ(Plain::Instance().n, 7);
  EXPECT_EQ(&Plain::Instance(), &Plain::Instance());
}

TEST(SingletonTest, InSceneRegistersTheFirstAndClearsOnlyItself) {
  gorse::test::EngineHarness h;
  auto* a = h.engine().CreateObject("a")->AddComponent<InScene>();
  // a is already registered, so b stays an ordinary component: it neither takes over Instance nor
  // has its object renamed.
  auto* b = h.engine().CreateObject("b")->AddComponent<InScene>();
  EXPECT_EQ(InScene::Instance.get(), a);
  EXPECT_EQ(a->sceneObject()->name(), "[InScene]");
  EXPECT_EQ(b->sceneObject()->name(), "b");
  h.ClearLog();
  // Destroying the unregistered one must leave Instance pointing at a and must not log that a
  // singleton went away.
  h.engine().Destroy(b->sceneObject());
  h.Frames(1);
  EXPECT_EQ(InScene::Instance.get(), a);
  EXPECT_FALSE(h.Logged("destroying singleton"));
  h.engine().Destroy(a->sceneObject());
  h.Frames(1);
  EXPECT_EQ(InScene::Instance.get(), nullptr);
  EXPECT_TRUE(h.Logged("destroying singleton InScene"));
}

TEST(SingletonTest, ASecondDontDestroyDestroysItsOwnObject) {
  gorse::test::EngineHarness h;
  h.engine().scenes().RegisterScene("Next", [](engine::Scene&) {});
  auto* first = h.engine().CreateObject("x")->AddComponent<Survivor>();
  EXPECT_EQ(first->sceneObject()->name(), "[Survivor]");
  // Being in the survivor scene is what carries the object through the LoadScene call below.
  EXPECT_TRUE(h.engine().scenes().IsSurvivorScene(first->sceneObject()->scene()));
  h.engine().scenes().LoadScene("Next");
  h.Frames(1);
  auto* secondObject = h.engine().CreateObject("y");
  secondObject->AddComponent<Survivor>();
  // The object is marked during AddComponent, before any frame. Do not use secondObject after the
  // next frame, when it is destroyed.
  EXPECT_TRUE(secondObject->IsPendingDestroy());
  h.Frames(1);
  EXPECT_EQ(Survivor::Instance.get(), first);
}

TEST(SingletonTest, MonoFindsOrMakesAndOnlyTheMadeOneSurvives) {
  // Must stay above the harness, because it checks the case where no engine exists.
  EXPECT_EQ(Mono::Instance(), nullptr);  // no engine running: nothing
  gorse::test::EngineHarness h;
  auto* placed = h.engine().CreateObject("placed")->AddComponent<Mono>();
  // Instance() finds the component already placed in the scene instead of making another.
  EXPECT_EQ(Mono::Instance(), placed);
  EXPECT_TRUE(Mono::exists());
  h.ClearLog();
  // No MonoKeep was placed, so this call creates the object, names it and moves it to the survivor
  // scene.
  MonoKeep* made = MonoKeep::Instance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->sceneObject()->name(), "[MonoKeep]");
  EXPECT_TRUE(h.Logged("creating singleton MonoKeep"));
  EXPECT_TRUE(h.engine().scenes().IsSurvivorScene(made->sceneObject()->scene()));
  h.engine().Destroy(placed->sceneObject());
  h.Frames(1);
  // Asks exists() and not Instance(), since Instance() can create an object, as it did for
  // MonoKeep.
  EXPECT_FALSE(Mono::exists());
  EXPECT_TRUE(h.Logged("destroying singleton Mono"));
}

TEST(ApplicationManagerTest, FirstOpenTimeIsWrittenOncePerInstallation) {
  gorse::test::TempDir dir;
  // Set before the engine starts and before the preferences are cleared, to keep the test's data
  // in the temporary directory.
  engine::Application::SetPersistentDataPath(dir.path());
  gorse::test::EngineHarness h;
  engine::PlayerPrefs::DeleteAll();
  h.engine().CreateObject("app")->AddComponent<ApplicationManager>();
  h.Frames(1);
  int32_t first = engine::PlayerPrefs::GetInt(ApplicationManager::FirstOpenTimeKey);
  EXPECT_GT(first, 0);
  // A recognisable value: if the second manager wrote the current time, 12345 would be gone.
  engine::PlayerPrefs::SetInt(ApplicationManager::FirstOpenTimeKey, 12345);
  auto* again = h.engine().CreateObject("app2")->AddComponent<ApplicationManager>();
  h.Frames(2);
  (void)again;
  EXPECT_EQ(engine::PlayerPrefs::GetInt(ApplicationManager::FirstOpenTimeKey), 12345);

}

}  // namespace
