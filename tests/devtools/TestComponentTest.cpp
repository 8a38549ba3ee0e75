// The scratch component: its keys through injected input and fixed-step frames (grayscale
// override on and off, a physics step, held keys doing nothing), missing pieces, the tween list
// of its click through an injected tap, the data configuration it loads and its survival of
// scene changes; the empty long-press component under a long injected press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/DataResource.h"
#include "devtools/CustomDebugWindow.h"
#include "devtools/FPS.h"
#include "devtools/SkeletonTester.h"
#include "devtools/Test.h"
#include "devtools/TestButtonLongPress.h"
#include "platform/engine/Button.h"
#include "platform/engine/Physics.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Renderer.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/Text.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using engine::Material;
using engine::SkeletonAnimation;

// Drives the scratch component through injected keys, taps and frames, and reads the result from
// the skeleton's material overrides, the physics step counter and the log. Make puts a skeleton, a
// renderer with the fixture's shared material and the component on a new object; Keys injects a
// batch of events and runs one frame. Releasing A gives that material a grayscale override, B
// takes away the override of the material held in orMaterial, and C steps 2D physics. The last
// tests use a content fixture instead, where making the component is enough to start loading the
// data configuration.
struct TestComponentTest : testing::Test {
  gorse::test::EngineHarness h;
  // Used by every renderer Make adds, and the key under which overrides are looked up, so it must
  // stay the same object throughout a test.
  std::shared_ptr<Material> shared = std::make_shared<Material>(engine::Shader::Find("UI/Default"), "hero");
  // The skeleton of the latest Make call; an earlier one has to be reached through its own
  // component's scene object.
  SkeletonAnimation* skeleton = nullptr;

  // A skeleton drawn with the shared material, and the scratch component beside it.
  ::Test* Make(bool withRenderer = true) {
    engine::SceneObject* o = h.engine().CreateObject("hero");
    skeleton = o->AddComponent<SkeletonAnimation>();
    EXPECT_TRUE(skeleton->SetSkeletonData(engine::SkeletonData::MakeRig(4, 2, {"idle"})));
    // Without a renderer the skeleton has no shared material to copy, which is what the
    // missing-pieces test needs.
    if (withRenderer) o->AddComponent<engine::SkinnedMeshRenderer>()->sharedMaterial = shared;
    // Channels that differ from one another let the later comparison of colours notice a copy that
    // mixed them up.
    shared->SetColor("_Color", {0.5f, 0.25f, 1, 1});
    return o->AddComponent<::Test>();
  }
  // Key events as injected input: "A" press and release in one frame, "A+" down, "A-" up.
  void Keys(const std::vector<std::string>& keys) {
    // Events are injected without running a frame in between, so {"A", "C"} arrives as two
    // releases within the same frame.
    for (const std::string& k : keys) {
      std::string name = k.substr(0, 1);
      if (k.size() == 1) h.engine().input().InjectKeyPress(name);
      else if (k[1] == '+') h.engine().input().InjectKeyDown(name);
      else h.engine().input().InjectKeyUp(name);
    }
    // An empty batch still runs this frame, which is how a case lets time pass with a key held
    // down.
    h.Frames(1);
  }
};

TEST_F(TestComponentTest, KeysOverFixedStepFrames) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> frames;  // the keys injected before each frame
    bool grayAfter;
    int64_t physicsSteps;
  };
  const Case cases[] = {
      {"A released makes the skeleton gray", {{"A"}}, true, 0},
      {"A held is not yet a release", {{"A+"}, {}, {}}, false, 0},
      {"A held then released", {{"A+"}, {}, {"A-"}}, true, 0},
      {"B undoes A", {{"A"}, {"B"}}, false, 0},
      {"B alone changes nothing", {{"B"}}, false, 0},
      {"A twice keeps one override", {{"A"}, {"A"}}, true, 0},
      {"C steps 2D physics once per release", {{"C"}, {"C+"}, {"C-"}, {}}, false, 2},
      {"A and C in one frame", {{"A", "C"}}, true, 1},
      {"other keys do nothing", {{"D", "Space", "Return"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::Test* t = Make();
    // The counter belongs to the engine's physics, not to this object, and carries on from case to
    // case, so only the difference counts.
    const int64_t stepsBefore = engine::Physics2D::simulatedSteps();
    // For {"C"}, {"C+"}, {"C-"}, {} this makes four frames: a step in the first and the third,
    // where C is released, and none for the press alone, so 2 in all.
    for (const auto& keys : c.frames) Keys(keys);
    std::shared_ptr<Material> gray = skeleton->GetMaterialOverride(shared.get());
    EXPECT_EQ(gray != nullptr, c.grayAfter);
    // Catches a second override that the lookup above would not show: releasing A twice must still
    // give 1.
    EXPECT_EQ(skeleton->materialOverrideCount(), c.grayAfter ? 1u : 0u);
    if (gray) {
      ASSERT_NE(gray->shader(), nullptr);
      EXPECT_EQ(gray->shader()->name(), SkeletonAnimation::kGrayscaleShaderName);
      EXPECT_NE(gray.get(), shared.get());  // a copy: the shared material keeps its shader
      EXPECT_EQ(shared->shader()->name(), "UI/Default");
      EXPECT_EQ(gray->GetColor("_Color"), shared->GetColor("_Color"));
      // A has recorded the original material here; B later uses it as the key of the override to
      // remove.
      EXPECT_EQ(t->orMaterial, shared);
    }
    EXPECT_EQ(engine::Physics2D::simulatedSteps() - stepsBefore, c.physicsSteps);
    // The component would go on hearing keys, and a leftover one would add its own physics step
    // when a later case releases C. The frame lets the destruction take effect.
    h.engine().Destroy(t->sceneObject());
    h.Frames(1);
  }
}

TEST_F(TestComponentTest, TheGrayscaleShaderDrawsLuminanceAndKeepsAlpha) {
  auto shader = SkeletonAnimation::GrayscaleShader();
  ASSERT_NE(shader, nullptr);
  // The lookup by name must give the very same shader object, not just an equal one.
  EXPECT_EQ(engine::Shader::Find(SkeletonAnimation::kGrayscaleShaderName), shader);
  engine::Fragment f;
  f.color = {1, 0, 0, 0.5f};  // no texture: the vertex colour alone
  engine::Color c = shader->pass(0)->fragment(f, nullptr);
  // Pure red leaves only the red weight: 0.299 * 1 + 0 + 0. All three colour channels must carry
  // it, and alpha 0.5 passes unchanged.
  EXPECT_NEAR(c.r, 0.299f, 1e-5);
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.g, c.b);
  EXPECT_EQ(c.a, 0.5f);
}

TEST_F(TestComponentTest, BRemovesOnlyTheOverrideOfTheMaterialTheSceneNamed) {
  ::Test* t = Make();
  auto other = std::make_shared<Material>(engine::Shader::Find("UI/Default"), "other");
  t->orMaterial = other;  // set in the scene: A must not replace the scene's choice
  // An override made by hand, so that B has something to remove under the key `other`.
  skeleton->SetMaterialOverride(other.get(), std::make_shared<Material>(*other));
  Keys({"A"});
  EXPECT_EQ(t->orMaterial, other);
  // One made by hand for `other` and one by A for the renderer's material: A overrides what is
  // drawn, whatever orMaterial names.
  EXPECT_EQ(skeleton->materialOverrideCount(), 2u);
  Keys({"B"});
  EXPECT_EQ(skeleton->GetMaterialOverride(other.get()), nullptr);
  EXPECT_NE(skeleton->GetMaterialOverride(shared.get()), nullptr);
}

TEST_F(TestComponentTest, MissingPiecesAreWarnedAndChangeNothing) {
  ::Test* bare = h.engine().CreateObject("bare")->AddComponent<::Test>();
  // No skeleton is assigned and none sits on the object, so both calls return false.
  EXPECT_FALSE(bare->ApplyGrayscale());
  EXPECT_FALSE(bare->RemoveGrayscale());
  EXPECT_TRUE(h.Logged("Test on \"bare\": no skeleton to make grayscale"));
  ::Test* noRenderer = Make(false);
  // The bare component is still in the scene and hears this key too.
  Keys({"A"});
  EXPECT_EQ(skeleton->materialOverrideCount(), 0u);
  EXPECT_TRUE(h.Logged("the skeleton on \"hero\" has no shared material to copy"));
  // A skeleton set in the scene wins over the one beside the component; once it is gone the
  // component falls back to its own object's.
  ::Test* remote = Make();
  remote->skeleton = noRenderer->sceneObject()->GetComponent<SkeletonAnimation>();
  // Its own skeleton could be made grayscale; false shows that the assigned one, which has no
  // renderer, was tried.
  EXPECT_FALSE(remote->ApplyGrayscale());
  h.engine().Destroy(noRenderer->sceneObject());
  h.Frames(1);
  EXPECT_TRUE(remote->ApplyGrayscale());
  // Make ran last for `remote`, so the fixture's skeleton is the one beside it.
  EXPECT_NE(skeleton->GetMaterialOverride(shared.get()), nullptr);
}

TEST_F(TestComponentTest, ClickLogsEveryObjectWithPlayingTweensOnce) {
  // The button the scene binds OnClick to, pressed by an injected tap.
  engine::SceneObject* canvas = h.engine().CreateUIObject("canvas");
  // Anchors at 0 and 1 with no size delta stretch the canvas over the whole screen, so the button
  // in its middle lies under a tap at half the screen size.
  canvas->rectTransform()->SetAnchorMin({0, 0});
  canvas->rectTransform()->SetAnchorMax({1, 1});
  canvas->rectTransform()->SetSizeDelta({0, 0});
  engine::SceneObject* buttonObject = h.engine().CreateUIObject("button", canvas);
  buttonObject->rectTransform()->SetSizeDelta({200, 100});
  buttonObject->AddComponent<engine::Image>();
  ::Test* t = h.engine().CreateObject("scratch")->AddComponent<::Test>();
  // The lambda holds a plain pointer, so the scratch object must outlive the button's last click;
  // nothing here destroys it.
  buttonObject->AddComponent<engine::Button>()->AddOnClick([t] { t->OnClick(); });

  auto& tweens = h.engine().tweens();
  engine::SceneObject* mover = h.engine().CreateObject("mover");
  tweens.LocalMove(mover->transform(), {1, 0, 0}, 5);
  tweens.Scale(mover->transform(), {2, 2, 2}, 5);  // a second tween on the same object
  engine::SceneObject* fader = h.engine().CreateObject("fader");
  tweens.Float(fader, 0, 1, 5, [](float) {});
  // Paused before its first frame, so it exists but is not playing and must stay out of the list.
  tweens.Float(h.engine().CreateObject("paused"), 0, 1, 5, [](float) {}).Pause();
  // 0.01 s is shorter than one 0.02 s frame, so the frames below are enough to end it.
  tweens.Float(h.engine().CreateObject("done"), 0, 1, 0.01f, [](float) {});
  h.Frames(2);  // "done" has finished
  // mover has two tweens but one entry, and the names come in the order the tweens were started.
  EXPECT_EQ(t->TweeningObjectNames(), (std::vector<std::string>{"mover", "fader"}));

  // Drops what was logged during the setup, so the exact comparison below sees the click's lines
  // alone.
  h.ClearLog();
  h.engine().events().InjectTap(0, h.engine().screenSize() * 0.5f);
  h.Frames(1);
  std::vector<std::string> info = h.texts(engine::LogLevel::Info);
  EXPECT_EQ(info, (std::vector<std::string>{"mover", "fader"}));

  h.engine().Destroy(mover);
  h.Frames(1);
  // Both tweens of the destroyed object must be gone, while fader's, 5 s long, is still playing.
  EXPECT_EQ(t->TweeningObjectNames(), std::vector<std::string>{"fader"});
}

TEST_F(TestComponentTest, SurvivesSceneChanges) {
  ::Test* t = Make();
  // This reference turns false once its component is destroyed, so the check after the load can
  // stop the test; t and skeleton are plain pointers and would dangle.
  engine::Ref<::Test> kept(t);
  h.engine().scenes().LoadScene("next");
  h.Frames(2);
  ASSERT_TRUE(kept);
  // The component's whole object has to be in the survivor scene, which keeps the skeleton beside
  // it alive as well.
  EXPECT_TRUE(h.engine().scenes().IsSurvivorScene(kept->sceneObject()->scene()));
  Keys({"A"});
  EXPECT_EQ(skeleton->materialOverrideCount(), 1u);  // still listening after the change
}

TEST_F(TestComponentTest, TheLongPressPlaceholderLeavesAButtonAlone) {
  // A press held for three seconds of fixed-step time, then one released off the button,
  // then a tap: the button behaves as it does without the placeholder.
  engine::SceneObject* canvas = h.engine().CreateUIObject("canvas");
  canvas->rectTransform()->SetAnchorMin({0, 0});
  canvas->rectTransform()->SetAnchorMax({1, 1});
  canvas->rectTransform()->SetSizeDelta({0, 0});
  engine::SceneObject* b = h.engine().CreateUIObject("button", canvas);
  b->rectTransform()->SetSizeDelta({200, 100});
  b->AddComponent<engine::Image>();
  int clicks = 0;
  b->AddComponent<engine::Button>()->AddOnClick([&] { ++clicks; });
  auto* placeholder = b->AddComponent<TestButtonLongPress>();
  EXPECT_EQ(placeholder->TypeName(), "TestButtonLongPress");
  const engine::Vector2 centre = h.engine().screenSize() * 0.5f;
  auto& events = h.engine().events();
  events.InjectPointerDown(0, centre);
  // 150 frames of 0.02 s make the three seconds.
  h.Frames(150);
  EXPECT_EQ(clicks, 0);
  // The click belongs to the release: none while the pointer is held, however long, and one as
  // soon as it goes up over the button.
  events.InjectPointerUp(0, centre);
  h.Frames(1);
  EXPECT_EQ(clicks, 1);
  events.InjectPointerDown(0, centre);
  h.Frames(10);
  // Near the screen's corner, away from the 200 by 100 button at the centre, so this release must
  // not click.
  events.InjectPointerUp(0, {5, 5});
  h.Frames(1);
  EXPECT_EQ(clicks, 1);
  // Copied with its button, and destroyed while pressed without a trace.
  engine::SceneObject* copy = h.engine().Instantiate(*b, canvas);
  EXPECT_NE(copy->GetComponent<TestButtonLongPress>(), nullptr);
  events.InjectPointerDown(0, centre);
  h.Frames(2);
  // Only the placeholder goes, not its button, and pointer 0 is still down; the release that
  // follows must not log an error.
  h.engine().Destroy(placeholder);
  h.Frames(1);
  events.InjectPointerUp(0, centre);
  h.Frames(1);
  EXPECT_TRUE(h.errors().empty());
}

TEST_F(TestComponentTest, CopiesNameTheSkeletonsAndTextsCopiedWithThem) {
  // tools ─┬─ rig (skeleton, renderer)     outside: "reference" (skeleton)
  //        └─ report (Text)
  engine::SceneObject* tools = h.engine().CreateUIObject("tools");
  // rig is created before report, so they are children 0 and 1, the indices by which their copies
  // are fetched below.
  engine::SceneObject* rig = h.engine().CreateObject("rig", tools);
  auto* rigSkeleton = rig->AddComponent<SkeletonAnimation>();
  ASSERT_TRUE(rigSkeleton->SetSkeletonData(engine::SkeletonData::MakeRig(4, 2, {"idle"})));
  rig->AddComponent<engine::SkinnedMeshRenderer>()->sharedMaterial = shared;
  auto* report = h.engine().CreateUIObject("report", tools)->AddComponent<engine::Text>();
  auto* reference = h.engine().CreateObject("reference")->AddComponent<SkeletonAnimation>();
  ASSERT_TRUE(reference->SetSkeletonData(engine::SkeletonData::MakeRig(4, 2, {"walk"})));
  auto* scratch = tools->AddComponent<::Test>();
  scratch->skeleton = rigSkeleton;
  auto* tester = tools->AddComponent<SkeletonTester>();
  tester->standard = reference;
  tester->tested = rigSkeleton;
  tester->reportText = report;
  // Ten steps are enough, as the copy's report is checked for its headings, not its times.
  tester->mTestCount = 10;
  // A second component pointing to the same text, whose reference has to be redirected as well.
  tools->AddComponent<CustomDebugWindow>()->DeviceInfo = report;

  engine::SceneObject* copy = h.engine().Instantiate(*tools);
  auto* copiedSkeleton = copy->GetChild(0)->GetComponent<SkeletonAnimation>();
  auto* copiedReport = copy->GetChild(1)->GetComponent<engine::Text>();
  // A reference into the copied tree is redirected to the matching component of the copy, while
  // one that leads out of it, like `standard`, is kept.
  EXPECT_EQ(copy->GetComponent<::Test>()->skeleton.get(), copiedSkeleton);
  auto* copiedTester = copy->GetComponent<SkeletonTester>();
  EXPECT_EQ(copiedTester->standard.get(), reference);  // outside the copy: the same
  EXPECT_EQ(copiedTester->tested.get(), copiedSkeleton);
  EXPECT_EQ(copiedTester->reportText.get(), copiedReport);
  EXPECT_EQ(copy->GetComponent<CustomDebugWindow>()->DeviceInfo.get(), copiedReport);

  // With the original gone, a reference that still led into it could no longer work, so the calls
  // below show that the copy stands alone. `reference` lies outside the tree and stays alive for
  // StartTest.
  h.engine().Destroy(tools);
  h.Frames(1);
  EXPECT_TRUE(copy->GetComponent<::Test>()->ApplyGrayscale());
  // The copied renderer still uses the same shared material, so the override is found under the
  // same key.
  EXPECT_NE(copiedSkeleton->GetMaterialOverride(shared.get()), nullptr);
  EXPECT_TRUE(copiedTester->StartTest());
  EXPECT_NE(copiedReport->text.find("=====Animation:idle=====\n"), std::string::npos) << copiedReport->text;
}

// The data configuration through a real content system.
class TestComponentContentTest : public content_test::ContentTest {};

TEST_F(TestComponentContentTest, LoadsTheDataConfigurationWhenMade) {
  catalog::ContentWriter w;
  int n = 1;
  // Every configuration gets an asset with a guid of its own and a single entry named after it,
  // such as shortName ImageFileConfig with fileKey k, which the check below reads back.
  for (auto name : DataResource::kConfigNames)
    w.AddAsset({"Assets/DataConfig/" + std::string(name) + ".asset", content_test::Guid(n++), catalog::AssetType::Data, "config.bundle",
                {"Default"}},
               R"({"resConfigList":[{"shortName":")" + std::string(name) + R"(","fileKey":"k"}]})");
  Install(w);
  // ConfigMap is static and may hold entries from an earlier test, which could end the wait below
  // before anything had loaded.
  DataResource::ConfigMap.clear();
  harness.engine().CreateObject("scratch")->AddComponent<::Test>();
  // Adding the component is what starts the load; the map reaching its full size is the sign that
  // the configurations have arrived.
  ASSERT_TRUE(RunUntil([] { return DataResource::ConfigMap.size() == DataResource::kConfigNames.size(); }));
  EXPECT_EQ(DataResource::ConfigMap["ImageFileConfig"]->GetConfig("ImageFileConfig")->fileKey, "k");
  EXPECT_FALSE(harness.Logged("Test: the data configuration did not load completely"));
}

TEST_F(TestComponentContentTest, AMissingConfigurationIsWarnedOnce) {
  catalog::ContentWriter w;
  w.AddAsset({"Assets/DataConfig/SceneConfig.asset", content_test::Guid(1), catalog::AssetType::Data, "config.bundle", {"Default"}},
             R"({"resConfigList":[]})");
  Install(w);
  harness.engine().CreateObject("scratch")->AddComponent<::Test>();
  // Waits for the loads to end, not for the map to fill, since with assets missing it may never
  // reach its full size.
  ASSERT_TRUE(RunUntil([] { return AddressableLoader::assetLoadingCounter() == 0; }));
  int warnings = 0;
  // Compares the whole line, so other warnings that the missing assets may cause are not counted.
  for (const auto& line : harness.texts(engine::LogLevel::Warning))
    warnings += line == "Test: the data configuration did not load completely";
  EXPECT_EQ(warnings, 1);
}

}  // namespace
