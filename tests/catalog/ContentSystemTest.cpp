// Loads from built-in content: by key and GUID, reference counts, verification before use,
// prefab instances and scenes.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/catalog/Prefab.h"
#include "platform/engine/Engine.h"
#include "tests/catalog/ContentFixture.h"

namespace catalog {
namespace {

using test::Guid;

// Builds a small content directory on disk, opens it through ContentSystem and drives loads frame
// by frame until each operation is done. The fixture writes text, prefab and scene assets, damages
// one bundle, and registers a factory so that prefabs can create this component. The tests follow
// references from load to release, and from an instance to its destruction, and reach scenes both
// through ContentSystem and through the engine's own scene calls. The last test calls the prefab
// and scene parsers directly.
class Spin final : public engine::Component {
 public:
  float speed = 0;
  std::string TypeName() const override { return "Spin"; }
};

class ContentSystemTest : public test::ContentFixture {
 protected:
  // Only writes the files and registers the factory. The system is opened later by Make(), so a
  // test can still change the files first.
  void SetUp() override {
    ContentWriter w;
    w.AddAsset({"Assets/Data/a.txt", Guid(1), AssetType::Text, "text.bundle", {"Default"}}, "alpha");
    w.AddAsset({"Assets/Data/b.txt", Guid(2), AssetType::Text, "text.bundle", {"Lua"}}, "beta");
    // One inactive child, one component with a property and one of an unregistered type, so a
    // single instance shows all three outcomes.
    w.AddAsset({"Assets/UI/Bag.prefab", Guid(3), AssetType::Prefab, "ui.bundle", {"Default"}},
               R"({"name":"Bag","children":[{"name":"Icon","active":false},{"name":"Label",
                   "components":[{"type":"Spin","speed":2.5},{"type":"Nope"}]}]})");
    w.AddAsset({"Assets/Scenes/Battle.scene", Guid(4), AssetType::Scene, "ui.bundle", {}},
               R"({"name":"Battle","objects":[{"name":"Board"},{"name":"Hud"}]})");
    // Has no name in its JSON. It is still found as "Broken", since lookup by name goes by the
    // asset key, and fails only when its content is parsed.
    w.AddAsset({"Assets/Scenes/Broken.scene", Guid(5), AssetType::Scene, "ui.bundle", {}}, R"({"objects":[]})");
    // Two keys ending in the same file name make the bare name "Dup" ambiguous, while each full
    // key still loads.
    w.AddAsset({"Assets/Scenes/A/Dup.scene", Guid(6), AssetType::Scene, "ui.bundle", {}}, R"({"name":"Dup"})");
    w.AddAsset({"Assets/Scenes/B/Dup.scene", Guid(7), AssetType::Scene, "ui.bundle", {}}, R"({"name":"Dup"})");
    w.AddAsset({"Assets/Scenes/Corrupt.scene", Guid(8), AssetType::Scene, "corrupt.bundle", {}}, R"({"name":"Corrupt"})");
    w.AddDependency("ui.bundle", "text.bundle");
    std::string error;
    ASSERT_TRUE(w.Write(dir / "builtin", "1", &error)) << error;
    {  // the bundle on disk no longer matches its catalogue entry
      // Opening for both input and output keeps the existing bytes, and one byte is overwritten in
      // place. The size stays right, so only the hash can show the damage.
      std::fstream f(dir / "builtin" / "corrupt.bundle", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(-2, std::ios::end);
      f.put('#');
    }
    // The factory table is shared by the whole process, so this registration runs again for each
    // test of the fixture.
    ComponentFactories::Instance().Register("Spin", [](engine::SceneObject& o, const ComponentSpec& s, std::string*) {
      auto* c = o.AddComponent<Spin>();
      // Properties arrive as text and are converted here. Without a speed the component keeps its
      // default of 0.
      if (auto it = s.props.find("speed"); it != s.props.end()) c->speed = std::stof(it->second);
      return true;
    });
  }

  // A failed Initialize is reported but the system is returned anyway, so later checks in the test
  // still run.
  std::unique_ptr<ContentSystem> Make() {
    auto cs = std::make_unique<ContentSystem>(harness.engine(), ContentOptions{dir / "builtin", dir / "cache", "", 4, 30000, ""});
    std::string error;
    EXPECT_TRUE(cs->Initialize(&error)) << error;
    return cs;
  }
};

TEST_F(ContentSystemTest, LoadsByKeyAndByGuidWithReferenceCounts) {
  auto cs = Make();
  auto op = cs->LoadAsset("Assets/Data/a.txt");
  EXPECT_FALSE(op->isDone());  // never completes inside the call
  RunUntil(*op);
  ASSERT_TRUE(op->asset);
  EXPECT_EQ(op->asset->text(), "alpha");
  // The GUID leads to the same entry as the key, so this gives the same asset object and raises
  // the count to 2. Two releases are then needed.
  auto byGuid = cs->LoadAsset(Guid(1));
  RunUntil(*byGuid);
  EXPECT_EQ(byGuid->asset, op->asset);
  EXPECT_EQ(cs->RefCount("Assets/Data/a.txt"), 2);
  EXPECT_EQ(cs->OpenBundleCount(), 1u);
  cs->Release("Assets/Data/a.txt");
  cs->Release("Assets/Data/a.txt");
  EXPECT_EQ(cs->LoadedAssetCount(), 0u);
  EXPECT_EQ(cs->OpenBundleCount(), 1u);  // kept open for the next load
  auto none = cs->LoadAsset("Assets/none");
  RunUntil(*none);
  // An unknown key is not a failed operation: it succeeds with a null asset. Callers have to test
  // the asset, not succeeded().
  EXPECT_TRUE(none->succeeded());
  EXPECT_EQ(none->asset, nullptr);
}

TEST_F(ContentSystemTest, LocatesByLabelKeyAndGuid) {
  auto cs = Make();
  // One call takes a label, a key or a GUID. A label can give several keys, and one that matches
  // nothing gives an empty list.
  EXPECT_EQ(cs->Locate("Default"), (std::vector<std::string>{"Assets/Data/a.txt", "Assets/UI/Bag.prefab"}));
  EXPECT_EQ(cs->Locate(Guid(2)), std::vector<std::string>{"Assets/Data/b.txt"});
  EXPECT_TRUE(cs->Locate("Nothing").empty());
}

TEST_F(ContentSystemTest, ATamperedBundleLoadsAsAbsentWithOneErrorNamingTheKey) {
  {
    // The byte must change before Make() opens the content, so the load below is the first to meet
    // the damaged bundle.
    std::fstream f(dir / "builtin" / "text.bundle", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);
    f.put('X');
  }
  auto cs = Make();
  // Clears what start-up logged, so the count of exactly one error covers the load alone.
  harness.ClearLog();
  auto op = cs->LoadAsset("Assets/Data/a.txt");
  RunUntil(*op);
  EXPECT_EQ(op->asset, nullptr);
  auto errors = harness.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Assets/Data/a.txt"), std::string::npos);
  EXPECT_NE(errors[0].find("sha256"), std::string::npos);
}

TEST_F(ContentSystemTest, InstantiatesAPrefabUnderAParentAndReleasesItsTemplateOnDestroy) {
  auto cs = Make();
  auto* parent = harness.engine().CreateObject("Root");
  parent->transform()->SetLocalPosition({10, 0, 0});
  harness.ClearLog();
  auto op = cs->Instantiate("Assets/UI/Bag.prefab", parent, {1, 2, 3});
  RunUntil(*op);
  engine::SceneObject* bag = op->object.get();
  ASSERT_NE(bag, nullptr);
  EXPECT_EQ(bag->parent(), parent);
  EXPECT_EQ(bag->transform()->localPosition().y, 2);
  ASSERT_EQ(bag->childCount(), 2u);
  EXPECT_FALSE(bag->GetChild(0)->activeSelf());
  auto* spin = bag->GetChild(1)->GetComponent<Spin>();
  ASSERT_NE(spin, nullptr);
  EXPECT_FLOAT_EQ(spin->speed, 2.5f);
  // An unknown component type is logged and left out. The rest of the prefab, Spin included, is
  // still built.
  EXPECT_TRUE(harness.Logged("unknown component type \"Nope\""));
  EXPECT_EQ(cs->RefCount("Assets/UI/Bag.prefab"), 1);
  harness.engine().Destroy(bag);
  // The reference is given back once a frame has run after Destroy, so the count is read only
  // then.
  harness.Frames(1);
  EXPECT_EQ(cs->RefCount("Assets/UI/Bag.prefab"), 0);
}

// Copies a script makes of an instance keep the template referenced as the instance does.
TEST_F(ContentSystemTest, CopiesOfAnInstanceHoldTheTemplateToo) {
  auto cs = Make();
  const char* key = "Assets/UI/Bag.prefab";
  auto op = cs->Instantiate(key, nullptr, {});
  RunUntil(*op);
  engine::SceneObject* bag = op->object.get();
  ASSERT_NE(bag, nullptr);
  harness.ClearLog();
  engine::SceneObject* copy = harness.engine().Instantiate(*bag);
  EXPECT_FALSE(harness.Logged("ContentInstance")) << "copied, not left out";
  // A copy of an inactive object starts inactive too, which gives an instance that has never
  // woken.
  bag->SetActive(false);
  engine::SceneObject* asleep = harness.engine().Instantiate(*bag);  // never wakes
  // The original, the active copy and the sleeping copy hold one reference each. Every destruction
  // below takes off one, from 3 down to 0, in an order that puts the original first.
  EXPECT_EQ(cs->RefCount(key), 3);
  harness.engine().Destroy(bag);
  harness.Frames(1);
  EXPECT_EQ(cs->RefCount(key), 2);
  harness.engine().Destroy(asleep);
  harness.Frames(1);
  EXPECT_EQ(cs->RefCount(key), 1) << "a copy that never woke gives its reference back";
  harness.engine().Destroy(copy);
  harness.Frames(1);
  EXPECT_EQ(cs->RefCount(key), 0);
}

TEST_F(ContentSystemTest, ScenesLoadSingleAndAdditiveAndUnload) {
  auto cs = Make();
  auto one = cs->LoadScene("Assets/Scenes/Battle.scene", engine::LoadSceneMode::Single);
  RunUntil(*one);
  ASSERT_TRUE(one->succeeded()) << one->error();
  // The same scene, this time by GUID, is added as a second copy with its own handle. That handle
  // is what lets the unload below pick the first copy.
  auto two = cs->LoadScene(Guid(4), engine::LoadSceneMode::Additive);
  RunUntil(*two);
  ASSERT_TRUE(two->succeeded());
  EXPECT_NE(one->sceneHandle, two->sceneHandle);
  auto& scenes = harness.engine().scenes();
  EXPECT_EQ(scenes.sceneCount(), 2u);
  EXPECT_EQ(scenes.GetSceneAt(1)->rootCount(), 2u);
  auto unload = cs->UnloadScene(one->sceneHandle);
  RunUntil(*unload);
  EXPECT_TRUE(unload->succeeded()) << unload->error();
  EXPECT_EQ(scenes.sceneCount(), 1u);
  // The key exists but is not a scene. Unlike a missing asset, this makes the operation itself
  // fail.
  auto missing = cs->LoadScene("Assets/Data/a.txt", engine::LoadSceneMode::Additive);
  RunUntil(*missing);
  EXPECT_FALSE(missing->succeeded());
}

TEST_F(ContentSystemTest, EngineSceneLoadsByNameGoThroughTheCatalogueAndFailuresKeepTheOpenScenes) {
  auto cs = Make();
  auto& scenes = harness.engine().scenes();
  // The engine accepts a bare scene name or a full key, and refuses a key whose asset is not a
  // scene.
  EXPECT_TRUE(scenes.CanLoad("Battle"));
  EXPECT_TRUE(scenes.CanLoad("Assets/Scenes/Battle.scene"));
  EXPECT_FALSE(scenes.CanLoad("Nowhere"));
  EXPECT_FALSE(scenes.CanLoad("Assets/Data/a.txt"));
  auto op = scenes.LoadScene("Battle", engine::LoadSceneMode::Single);
  RunUntil(*op);
  ASSERT_TRUE(op->succeeded()) << op->error();
  ASSERT_EQ(scenes.sceneCount(), 1u);
  EXPECT_EQ(scenes.GetSceneAt(0)->name(), "Battle");
  EXPECT_EQ(scenes.GetSceneAt(0)->rootCount(), 2u);

  struct Case {
    const char* name;
    const char* error;
  };
  // Each name fails at a different point: no match, content that does not parse, two matches, and
  // a bundle whose hash is wrong.
  for (const Case& c : {Case{"Nowhere", "no scene named 'Nowhere'"}, Case{"Broken", "Broken.scene is malformed"},
                        Case{"Dup", "ambiguous"}, Case{"Corrupt", "Corrupt.scene is not available"}}) {
    SCOPED_TRACE(c.name);
    harness.ClearLog();
    auto bad = scenes.LoadScene(c.name, engine::LoadSceneMode::Single);
    RunUntil(*bad);
    EXPECT_FALSE(bad->succeeded());
    EXPECT_NE(bad->error().find(c.error), std::string::npos) << bad->error();
    EXPECT_FALSE(harness.errors().empty());
    ASSERT_EQ(scenes.sceneCount(), 1u);  // single mode unloaded nothing for a scene it could not load
    EXPECT_EQ(scenes.GetSceneAt(0)->name(), "Battle");
    EXPECT_EQ(scenes.GetSceneAt(0)->rootCount(), 2u);
  }

  // Two additive loads of one scene queued in one frame build two whole copies; by key works too.
  auto a = scenes.LoadScene("Battle", engine::LoadSceneMode::Additive);
  auto b = cs->LoadScene("Battle", engine::LoadSceneMode::Additive);
  // "Dup" failed above as a bare name, but the full key picks one of the two.
  auto c = scenes.LoadScene("Assets/Scenes/A/Dup.scene", engine::LoadSceneMode::Additive);
  RunUntil(*b);
  RunUntil(*c);
  ASSERT_TRUE(a->succeeded() && b->succeeded() && c->succeeded()) << a->error() << b->error() << c->error();
  // Battle from before plus two more copies and Dup make 4. Dup has no objects and comes last, so
  // the loop below checks only the first three.
  ASSERT_EQ(scenes.sceneCount(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scenes.GetSceneAt(i)->rootCount(), 2u) << i;
  // Three open scenes bear this name, and unloading by name takes away just one, leaving 3.
  auto unload = scenes.UnloadScene("Battle");
  RunUntil(*unload);
  EXPECT_TRUE(unload->succeeded()) << unload->error();
  EXPECT_EQ(scenes.sceneCount(), 3u);
}

TEST_F(ContentSystemTest, BuiltinContentNeedsNoDownload) {
  auto cs = Make();
  std::vector<std::string> labels{"Default", "Lua"};
  EXPECT_EQ(cs->DownloadSizeNow(labels), 0);
  auto op = cs->DownloadDependencies(labels);
  // With nothing to fetch the operation is already done on return, while a load always needs at
  // least one frame.
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(op->succeeded());
}

// A prefab's component properties are re-encoded recursively: nesting is refused at the parse.
TEST(PrefabParseTest, HostileNestingIsRefusedNotAStackOverflow) {
  // The nesting sits inside a component property and not at the root, so it would reach the
  // re-encoding step if the parse let it through.
  const std::string deep = R"({"name":"x","components":[{"type":"T","p":)" + std::string(200000, '[');
  std::string error;
  EXPECT_FALSE(ParsePrefab(deep, &error));
  EXPECT_NE(error.find("nested deeper than 256 levels"), std::string::npos) << error;
  EXPECT_FALSE(ParseScene(std::string(200000, '{'), &error));
}

}  // namespace
}  // namespace catalog
