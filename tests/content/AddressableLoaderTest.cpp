// The asset loader: key rules, unscrambling, overlap warnings, counters, callbacks with
// nothing on failures, scenes, prefabs and the logging switch.
#include <gtest/gtest.h>

#include "boot/core/FirebaseManager.h"
#include "platform/engine/Engine.h"
#include "protect/Crypt.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;

// Drives the asset loader through its callbacks, on a single bundle that SetUp writes and installs
// for each test. Some assets are stored scrambled, so what a caller receives differs from the
// stored bytes. Loads can finish on a later frame, so tests set a flag in the callback and run
// frames until it is set. The loader keeps its counters and its list of loaded scenes in static
// state, and several tests check that the counters return to zero. Scrambled works on its own copy
// of the text.
std::string Scrambled(std::string plain) {
  Crypt::CryptBytes(std::span<char>(plain.data(), plain.size()));
  return plain;
}

// Breadcrumbs kept for assertions.
class Crumbs final : public Tandem::FirebaseManager {
 public:
  // Static, so tests can read the lines without a pointer to the object made by the factory. SetUp
  // clears it because it outlives each test.
  inline static std::vector<std::string> lines;
  void CrashlyticsLog(const std::string& message) override { lines.push_back(message); }
};

class AddressableLoaderTest : public content_test::ContentTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the replacement manager exists only within
    // the base's lifetime.
    ContentTest::SetUp();
    Crumbs::lines.clear();
    Tandem::FirebaseManager::SetFactory([] { return std::make_unique<Crumbs>(); });
    catalog::ContentWriter w;
    // Puts each asset into the same bundle under the same label, so the key, identifier, type and
    // bytes are all that vary.
    auto add = [&](std::string key, int guid, catalog::AssetType type, std::string bytes) {
      w.AddAsset({key, Guid(guid), type, "main.bundle", {"Default"}}, bytes);
    };
    add("Assets/Data/items.bytes", 1, catalog::AssetType::Text, Scrambled(R"({"sword":3})"));
    // The two leading spaces matter: text must be recognised as JSON even when the brace is not
    // its first character.
    add("Assets/Data/plain.bytes", 2, catalog::AssetType::Text, "  {\"plain\":true}");
    add("Assets/Other/raw.bytes", 3, catalog::AssetType::Text, Scrambled("abc"));
    add("Assets/Data/empty.bytes", 4, catalog::AssetType::Text, "");
    add("Assets/UI/icon.png", 6, catalog::AssetType::Sprite, "PNG");
    add("Assets/UI/Bag.prefab", 7, catalog::AssetType::Prefab, R"({"name":"Bag"})");
    // This scene and the next share the name Twin but have different root objects, which lets the
    // unload test tell which one is left.
    add("Assets/Scenes/A.scene", 8, catalog::AssetType::Scene, R"({"name":"Twin","objects":[{"name":"first"}]})");
    add("Assets/Scenes/B.scene", 9, catalog::AssetType::Scene, R"({"name":"Twin","objects":[{"name":"second"}]})");
    add("Assets/Tex/t.png", 10, catalog::AssetType::Texture, "PNG");
    Install(w);
  }
  void TearDown() override {
    Tandem::FirebaseManager::SetFactory(nullptr);
    ContentTest::TearDown();
  }
};

TEST_F(AddressableLoaderTest, ValidateFileKey) {
  EXPECT_EQ(AddressableLoader::ValidateFileKey("Assets/UI/Bag"), "Assets/UI/Bag");
  EXPECT_EQ(AddressableLoader::ValidateFileKey("UI/Bag"), "Assets/UI/Bag");
  // The prefix test is case-sensitive: "assets/" is not recognised, so "Assets/" is put in front
  // of it.
  EXPECT_EQ(AddressableLoader::ValidateFileKey("assets/UI/Bag"), "Assets/assets/UI/Bag");
}

TEST_F(AddressableLoaderTest, LoadTextUnscramblesDataFilesOnly) {
  struct Case {
    const char* key;
    // nullopt means that nothing could be loaded, which is a different answer from the empty text
    // of an empty asset.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Data/items.bytes", R"({"sword":3})"},       // prefixed, unscrambled
      {"Data/plain.bytes", "  {\"plain\":true}"},   // starts as JSON: unchanged
      {"Other/raw.bytes", Scrambled("abc")},        // outside Assets/Data/: never unscrambled
      {"Data/empty.bytes", ""},                     // nothing to unscramble: the asset's own text
      {"Data/none.bytes", std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts with a value that no case expects, so a callback that delivers nothing can be told
    // from one that never wrote to it.
    std::optional<std::string> got = "unset";
    bool called = false;
    AddressableLoader::LoadText(c.key, nullptr, [&](std::optional<std::string> t) {
      called = true;
      got = std::move(t);
    });
    ASSERT_TRUE(RunUntil([&] { return called; })) << c.key;
    EXPECT_EQ(got, c.want) << c.key;
  }
  // The missing key must give back its count as well, or the total would stay at 1.
  EXPECT_EQ(AddressableLoader::assetLoadingCounter(), 0);
}

TEST_F(AddressableLoaderTest, SpritesUseTheKeyUnchangedAndReferencesWinOverKeys) {
  // Starts non-null, so the null seen later must have come from the callback.
  catalog::AssetPtr got = std::make_shared<catalog::Asset>();
  bool called = false;
  AddressableLoader::LoadSprite("UI/icon.png", nullptr, [&](catalog::AssetPtr a) {
    called = true;
    got = a;
  });
  ASSERT_TRUE(RunUntil([&] { return called; }));
  EXPECT_EQ(got, nullptr);  // "UI/icon.png" is not "Assets/UI/icon.png"
  called = false;
  // The key passed with the reference matches no asset, so a successful load can only have come
  // from the identifier.
  AssetReference ref{Guid(6)};
  AddressableLoader::LoadSprite("whatever", &ref, [&](catalog::AssetPtr a) {
    called = true;
    got = a;
  });
  ASSERT_TRUE(RunUntil([&] { return called; }));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->key, "Assets/UI/icon.png");
}

TEST_F(AddressableLoaderTest, TextureWithoutALocationCallsBackAtOnceWithNothingAndNoError) {
  harness.ClearLog();
  bool called = false;
  catalog::AssetPtr got = std::make_shared<catalog::Asset>();
  AddressableLoader::LoadTexture("Tex/missing.png", nullptr, [&](catalog::AssetPtr a) {
    called = true;
    got = a;
  });
  // Checked without running a frame: the callback must come from within the LoadTexture call
  // itself.
  EXPECT_TRUE(called);
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(harness.errors().empty());
  called = false;
  // Unlike the sprite key, this one is found without its "Assets/" prefix.
  AddressableLoader::LoadTexture("Tex/t.png", nullptr, [&](catalog::AssetPtr a) {
    called = true;
    got = a;
  });
  ASSERT_TRUE(RunUntil([&] { return called; }));
  EXPECT_NE(got, nullptr);
}

TEST_F(AddressableLoaderTest, OverlapWarningsAndCountersBackToZero) {
  // Each row: what is in flight, what starts, the warning it writes ("" = none).
  struct Row {
    const char* name;
    std::function<void()> inFlight;
    std::function<void()> starts;
    std::string warning;
  };
  // Refers to A.scene, whose scene name is the Twin that unloadScene asks for.
  AssetReference sceneA{Guid(8)};
  auto loadAsset = [] { AddressableLoader::LoadText("Data/items.bytes", nullptr, nullptr); };
  auto loadScene = [&] { AddressableLoader::LoadScene(sceneA, engine::LoadSceneMode::Additive, nullptr); };
  auto unloadScene = [] { AddressableLoader::UnloadScene("Twin", nullptr); };
  // Each pair is started back to back with no frame between, so the first operation is still in
  // flight when the second one looks at the counters.
  const Row rows[] = {
      {"asset while loading scene", loadScene, loadAsset, "Loading Assets/Data/items.bytes while loading scene"},
      {"asset while unloading scene", unloadScene, loadAsset, "Loading Assets/Data/items.bytes while unloading scene"},
      {"scene while loading assets", loadAsset, loadScene, "Loading scene while loading assets"},
      {"scene while unloading scene", unloadScene, loadScene, "Loading scene while unloading scene"},
      {"unload while loading assets", loadAsset, unloadScene, "Unloading scene while loading assets"},
      {"unload while loading scene", loadScene, unloadScene, "Unloading scene while loading scene"},
      {"asset alone", [] {}, loadAsset, ""},
  };
  for (const auto& r : rows) {
    // The unload rows need a scene loaded before, so that the unload is really in flight.
    bool loaded = false;
    AddressableLoader::LoadScene(sceneA, engine::LoadSceneMode::Additive, [&](SceneInstance) { loaded = true; });
    ASSERT_TRUE(RunUntil([&] { return loaded; }));
    // Loading the preparatory scene may have left lines behind; only those of the two operations
    // under test should be counted.
    harness.ClearLog();
    Crumbs::lines.clear();
    r.inFlight();
    r.starts();
    auto warnings = harness.texts(engine::LogLevel::Warning);
    if (r.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << r.name;
    } else {
      // Exactly one is expected: the first operation starts with nothing else in flight and has
      // nothing to warn about.
      ASSERT_EQ(warnings.size(), 1u) << r.name;
      EXPECT_EQ(warnings[0], r.warning) << r.name;
      // The same text must also reach the crash log, once.
      EXPECT_EQ(Crumbs::lines, std::vector<std::string>{r.warning}) << r.name;
    }
    // All three counters must be back at zero before the next row, or its first operation would
    // appear to overlap this one.
    ASSERT_TRUE(RunUntil([] {
      return AddressableLoader::assetLoadingCounter() == 0 && AddressableLoader::loadingSceneOp() == 0 &&
             AddressableLoader::unloadingSceneOp() == 0;
    })) << r.name;
  }
}

TEST_F(AddressableLoaderTest, AContentErrorIsLoggedAndCalledBackWithNothing) {
  ContentAccess::Set(nullptr);  // the content system is gone: the load fails with an error
  int calls = 0;
  std::optional<std::string> got = "unset";
  harness.ClearLog();
  AddressableLoader::LoadText("Data/items.bytes", nullptr, [&](std::optional<std::string> t) {
    ++calls;
    got = t;
  });
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  // The failure must be reported through one callback, not one for the error and another for the
  // end of the load.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, std::nullopt);
  ASSERT_EQ(harness.errors().size(), 1u);
  // The message names the key in its full form, with the "Assets/" that the caller left out.
  EXPECT_NE(harness.errors()[0].find("Assets/Data/items.bytes"), std::string::npos);
  EXPECT_EQ(AddressableLoader::assetLoadingCounter(), 0);
  // The awaitable form carries the error instead.
  auto op = AddressableLoader::LoadAssetAsync<const catalog::Asset>("Assets/Data/items.bytes", nullptr);
  ASSERT_TRUE(RunUntil([&] { return op->isDone(); }));
  EXPECT_FALSE(op->succeeded());
}

TEST_F(AddressableLoaderTest, AThrowingCallbackIsSwallowedAndCountersRecover) {
  bool called = false;
  AddressableLoader::LoadText("Data/items.bytes", nullptr, [&](std::optional<std::string>) {
    called = true;
    // The exception is thrown while frames are being run. If it escaped the loader it would end
    // the test, and the counter might never be lowered.
    throw std::runtime_error("script error");
  });
  ASSERT_TRUE(RunUntil([&] { return called; }));
  EXPECT_EQ(AddressableLoader::assetLoadingCounter(), 0);
}

TEST_F(AddressableLoaderTest, PrefabsAreInstantiatedAtTheLocalPositionUnderTheParent) {
  auto* parent = harness.engine().CreateObject("Parent");
  // A parent away from the origin makes local and world positions differ. With x = 5 here and a
  // local x of 1, the world x must be 5 + 1 = 6.
  parent->transform()->SetLocalPosition({5, 0, 0});
  engine::SceneObject* made = nullptr;
  bool called = false;
  AddressableLoader::LoadPrefab("UI/Bag.prefab", nullptr, parent, {1, 2, 3}, {}, [&](engine::SceneObject* o) {
    called = true;
    made = o;
  });
  ASSERT_TRUE(RunUntil([&] { return called; }));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), parent);
  EXPECT_FLOAT_EQ(made->transform()->localPosition().x, 1);
  EXPECT_FLOAT_EQ(made->transform()->position().x, 6);
  EXPECT_EQ(AddressableLoader::assetLoadingCounter(), 0);
}

TEST_F(AddressableLoaderTest, UnloadingATwiceLoadedNameUnloadsTheFirstAndUnknownNamesStillCallBack) {
  AssetReference a{Guid(8)}, b{Guid(9)};
  int loaded = 0;
  AddressableLoader::LoadScene(a, engine::LoadSceneMode::Additive, [&](SceneInstance) { ++loaded; });
  // Waits for the first scene before starting the second, so that the order of loadedScenes() is
  // certain.
  ASSERT_TRUE(RunUntil([&] { return loaded == 1; }));
  AddressableLoader::LoadScene(b, engine::LoadSceneMode::Additive, [&](SceneInstance) { ++loaded; });
  ASSERT_TRUE(RunUntil([&] { return loaded == 2; }));
  ASSERT_EQ(AddressableLoader::loadedScenes().size(), 2u);
  // The handle is remembered because both entries have the same name.
  int firstHandle = AddressableLoader::loadedScenes()[0].handle;
  std::string unloaded;
  AddressableLoader::UnloadScene("Twin", [&](const std::string& name) { unloaded = name; });
  ASSERT_TRUE(RunUntil([&] { return !unloaded.empty(); }));
  ASSERT_EQ(AddressableLoader::loadedScenes().size(), 1u);
  // The entry that was first is gone, so the name was matched from the oldest load onwards.
  EXPECT_NE(AddressableLoader::loadedScenes()[0].handle, firstHandle);
  auto& scenes = harness.engine().scenes();
  bool secondStays = false;
  // Looks in the engine as well as in the loader's list. The count of one root object is checked
  // before element 0 is read, and one matching scene is enough.
  for (size_t i = 0; i < scenes.sceneCount(); ++i)
    if (scenes.GetSceneAt(i)->name() == "Twin" && scenes.GetSceneAt(i)->rootCount() == 1)
      secondStays |= scenes.GetSceneAt(i)->rootObjects()[0]->name() == "second";
  EXPECT_TRUE(secondStays);
  unloaded.clear();
  // Without a callback for an unknown name, a script waiting for the unload would never continue.
  AddressableLoader::UnloadScene("Never", [&](const std::string& name) { unloaded = name; });
  ASSERT_TRUE(RunUntil([&] { return !unloaded.empty(); }));
  EXPECT_EQ(unloaded, "Never");
}

TEST_F(AddressableLoaderTest, LoggingSwitchSubscribesOnceAndForwardsEveryLine) {
  AddressableLoader::DisableLogging();  // without Enable: nothing
  AddressableLoader::EnableLogging();
  // Switching on twice must not subscribe twice, or "hello" would be recorded two times below.
  AddressableLoader::EnableLogging();
  Crumbs::lines.clear();
  engine::Log::Warning("hello");
  EXPECT_EQ(Crumbs::lines, std::vector<std::string>{"hello"});
  // One call is enough to switch off after two calls to switch on: the switch does not count.
  AddressableLoader::DisableLogging();
  engine::Log::Warning("after");
  EXPECT_EQ(Crumbs::lines, std::vector<std::string>{"hello"});
}

}  // namespace
