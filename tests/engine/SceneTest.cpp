// Scenes: single and additive loads, unloads, objects that survive scene changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "tests/engine/Recorder.h"

namespace {

using engine::Engine;
using engine::LoadSceneMode;
using engine::Loop;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using gorse::test::Journal;
using gorse::test::Recorder;
using testing::ElementsAre;

// Checks when scene changes take effect and what they do to objects, then covers layers, copying
// objects and delayed destruction. Each registered scene builds one root whose Recorder writes its
// lifecycle calls to a shared journal; a test requests loads, runs frames and compares the entries
// in order. Requests are queued: those made between frames apply when the next frame starts, those
// made during a frame apply at its end, and this decides whether Start runs in the same frame.
// Tests call Take before the step they examine, so that setup entries do not mix with its own.
class SceneTest : public gorse::test::JournalTest {
 protected:
  SceneTest() {
    for (const char* name : {"Menu", "Game", "Hud"}) {
      // The builder runs later, when the load is applied, so name is captured by value. It points
      // to a string literal, which stays valid after the loop and the constructor have ended.
      eng.scenes().RegisterScene(name, [this, name](Scene&) {
        auto* root = eng.CreateObject(std::string(name) + "Root");
        auto* r = root->AddComponent<Recorder>(&journal);
        // Keeps per-frame callbacks out of the journal; otherwise the expected lists would grow
        // with the number of frames run.
        r->recordFrames = false;
      });
    }
  }
};

TEST_F(SceneTest, LoadBetweenFramesAppliesAtNextFrameStart) {
  auto op = eng.scenes().LoadScene("Menu");
  // The operation is returned unfinished: asking for a scene changes nothing until a frame runs.
  EXPECT_FALSE(op->isDone());
  loop.RunFrame();
  EXPECT_TRUE(op->succeeded());
  EXPECT_EQ(eng.scenes().activeScene()->name(), "Menu");
  // Start is in the list because the load was applied before this frame's updates.
  EXPECT_THAT(Take(), ElementsAre("MenuRoot.Awake", "MenuRoot.OnEnable", "MenuRoot.Start"));
}

TEST_F(SceneTest, SingleLoadReplacesScenesAfterOldObjectsAreGone) {
  eng.scenes().LoadScene("Menu");
  loop.RunFrame();
  // A Ref compares equal to null once its object is destroyed; a raw pointer would be left
  // dangling by the load.
  Ref<SceneObject> menuRoot(eng.Find("MenuRoot"));
  Take();
  // The hook requests the load from inside a frame, while the menu object is still running its own
  // Update, so the object must not vanish beneath it.
  menuRoot->GetComponent<Recorder>()->on["Update"] = [&] {
    eng.scenes().LoadScene("Game");
    EXPECT_TRUE(menuRoot != nullptr);  // applied at the end of the frame, not now
  };
  loop.RunFrame();
  // The old scene is torn down completely before the new one is built. GameRoot has no Start yet,
  // because it appeared at the end of the frame; the next frame supplies it.
  EXPECT_THAT(Take(), ElementsAre("MenuRoot.OnDisable", "MenuRoot.OnDestroy", "GameRoot.Awake", "GameRoot.OnEnable"));
  EXPECT_TRUE(menuRoot == nullptr);
  EXPECT_EQ(eng.scenes().sceneCount(), 1u);
  EXPECT_EQ(eng.scenes().activeScene()->name(), "Game");
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("GameRoot.Start"));
}

TEST_F(SceneTest, AdditiveLoadKeepsActiveSceneAndUnloadRemovesOnlyThatScene) {
  eng.scenes().LoadScene("Game");
  // Queued behind the Game load and applied in the same frame. In the other order the single load
  // would remove Hud again.
  eng.scenes().LoadScene("Hud", LoadSceneMode::Additive);
  loop.RunFrame();
  Take();
  ASSERT_EQ(eng.scenes().sceneCount(), 2u);
  EXPECT_EQ(eng.scenes().activeScene()->name(), "Game");
  SceneObject* hudRoot = eng.Find("HudRoot");
  ASSERT_NE(hudRoot, nullptr);
  EXPECT_EQ(hudRoot->scene()->name(), "Hud");
  auto op = eng.scenes().UnloadScene("Hud");
  loop.RunFrame();
  EXPECT_TRUE(op->succeeded());
  // The exact list also proves that GameRoot received no call at all.
  EXPECT_THAT(Take(), ElementsAre("HudRoot.OnDisable", "HudRoot.OnDestroy"));
  EXPECT_EQ(eng.scenes().sceneCount(), 1u);
  EXPECT_NE(eng.Find("GameRoot"), nullptr);
}

TEST_F(SceneTest, SurvivorsStayAcrossSingleLoads) {
  eng.scenes().LoadScene("Menu");
  loop.RunFrame();
  // Created while Menu is active, so without the next calls it would go when Menu is replaced.
  SceneObject* keeper = eng.CreateObject("Keeper");
  SceneObject* child = eng.CreateObject("KeeperChild", keeper);
  child->AddComponent<Recorder>(&journal)->recordFrames = false;
  // Called on the child on purpose: a child cannot stay behind without its parent, so the whole
  // tree moves to the surviving scene.
  eng.scenes().DontDestroyOnLoad(child);  // applies to its root
  Take();
  Ref<SceneObject> keeperRef(keeper);
  eng.scenes().LoadScene("Game");
  loop.RunFrame();
  eng.scenes().LoadScene("Menu");
  loop.RunFrame();
  EXPECT_TRUE(keeperRef != nullptr);
  EXPECT_EQ(keeper->scene()->name(), "DontDestroyOnLoad");
  EXPECT_EQ(child->scene(), keeper->scene());
  // Covers both loads at once. A missing OnDisable means the child was neither destroyed nor
  // switched off and on again on the way.
  Journal j = Take();
  EXPECT_TRUE(std::find(j.begin(), j.end(), "KeeperChild.OnDisable") == j.end());
  // Survivors live in a scene of their own, named DontDestroyOnLoad, which is not included in the
  // count.
  EXPECT_EQ(eng.scenes().sceneCount(), 1u);
  EXPECT_EQ(eng.Find("Keeper"), keeper);
}

TEST_F(SceneTest, UnknownSceneFailsAndChangesNothing) {
  eng.scenes().LoadScene("Menu");
  loop.RunFrame();
  Take();
  std::vector<std::string> errors;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) { errors.emplace_back(m.text); });
  auto op = eng.scenes().LoadScene("Nowhere");
  // Refused because it would leave no scene loaded. Both requests fail in one frame, and neither
  // failure may affect Menu.
  auto unload = eng.scenes().UnloadScene("Menu");  // the only scene
  loop.RunFrame();
  // A failed operation still counts as done, so a routine waiting for it is not left hanging;
  // succeeded tells the two outcomes apart.
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(op->succeeded());
  EXPECT_FALSE(unload->succeeded());
  EXPECT_EQ(eng.scenes().activeScene()->name(), "Menu");
  EXPECT_NE(eng.Find("MenuRoot"), nullptr);
  EXPECT_THAT(errors, ElementsAre(testing::HasSubstr("Nowhere"), testing::HasSubstr("only loaded scene")));
}

TEST_F(SceneTest, ThrowingBuilderIsReportedAndTheLoopGoesOn) {
  eng.scenes().RegisterScene("Broken", [this](Scene&) {
    // One object already exists when the builder throws, so the failure comes halfway through a
    // scene.
    eng.CreateObject("Half");
    throw std::runtime_error("bad scene data");
  });
  std::vector<std::string> errors;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) { errors.emplace_back(m.text); });
  auto op = eng.scenes().LoadScene("Broken");
  loop.RunFrame();
  EXPECT_FALSE(op->succeeded());
  // The exception's text goes to the caller through the operation as well as to the log.
  EXPECT_EQ(op->error(), "bad scene data");
  EXPECT_THAT(errors, ElementsAre(testing::HasSubstr("bad scene data")));
  // Passes if it returns: a further frame has to run after the failed load.
  loop.RunFrame();
}

TEST_F(SceneTest, LoadedAndUnloadedEventsFire) {
  std::vector<std::string> events;
  eng.scenes().AddSceneLoaded([&](Scene& s, LoadSceneMode m) {
    events.push_back("loaded " + s.name() + (m == LoadSceneMode::Single ? " single" : " additive"));
  });
  eng.scenes().AddSceneUnloaded([&](const std::string& name) { events.push_back("unloaded " + name); });
  eng.scenes().LoadScene("Menu");
  loop.RunFrame();
  eng.scenes().LoadScene("Hud", LoadSceneMode::Additive);
  // A single load queued after an additive one removes both open scenes, in the order they were
  // loaded, and reports itself only after they are gone. So Hud is loaded and unloaded within one
  // frame.
  eng.scenes().LoadScene("Game");
  loop.RunFrame();
  EXPECT_THAT(events, ElementsAre("loaded Menu single", "loaded Hud additive", "unloaded Menu",
                                  "unloaded Hud", "loaded Game single"));
}

TEST_F(SceneTest, FindObjectsOfTypeSeesInactiveOnlyWhenAsked) {
  eng.scenes().LoadScene("Menu");
  eng.scenes().LoadScene("Hud", LoadSceneMode::Additive);
  loop.RunFrame();
  // Both roots carry a Recorder; with one inactive the plain search finds 1 and the search with
  // true finds 2.
  eng.Find("HudRoot")->SetActive(false);
  EXPECT_EQ(eng.FindObjectsOfType<Recorder>().size(), 1u);
  EXPECT_EQ(eng.FindObjectsOfType<Recorder>(true).size(), 2u);
}

}  // namespace

#include "platform/engine/LayerMask.h"

namespace {

TEST(LayerMaskTest, NamesAndMasks) {
  using engine::LayerMask;
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
  EXPECT_EQ(LayerMask::NameToLayer("Nope"), -1);
  EXPECT_TRUE(LayerMask::SetLayerName(8, "Map"));
  // A layer is a bit position in a 32-bit mask, so the valid numbers are 0 to 31 and 32 is the
  // first one refused.
  EXPECT_FALSE(LayerMask::SetLayerName(32, "Out"));
  // The unknown name adds no bit: layer 0 gives 1, layer 8 gives 256, together 257. Treating its
  // -1 as a shift count would be undefined.
  EXPECT_EQ(LayerMask::GetMask({"Default", "Map", "Nope"}), (1u << 0) | (1u << 8));
  EXPECT_TRUE(LayerMask::Contains(LayerMask::kDefaultRaycastLayers, 0));
  EXPECT_FALSE(LayerMask::Contains(LayerMask::kDefaultRaycastLayers, 2));
  engine::Engine eng;
  auto* go = eng.CreateObject("x");
  go->SetTag("Player");
  EXPECT_TRUE(go->SetLayer(8));
  // A refused layer leaves the old one in place, which is why 8 is still read back below.
  EXPECT_FALSE(go->SetLayer(40));
  EXPECT_EQ(go->layer(), 8);
  EXPECT_EQ(eng.FindWithTag("Player"), go);
  EXPECT_TRUE(go->CompareTag("Player"));
}

}  // namespace

#include "platform/engine/RectTransform.h"

namespace {

// Copyable by Instantiate; records which objects existed when it woke.
class Part : public engine::Cloneable<Part> {
 public:
  explicit Part(std::vector<std::string>* log, int v) : value(v), m_log(log) {}
  int value;

 protected:
  // Counts the children of the root, not of this object, so even the Label's entry shows whether
  // the tree around it was complete when it woke.
  void Awake() override {
    m_log->push_back(fmt::format("{}.Awake value={} children={}", sceneObject()->name(), value,
                                 sceneObject()->root()->childCount()));
  }

 private:
  std::vector<std::string>* m_log;
};

TEST(InstantiateTest, CopiesTheHierarchyThenWakesIt) {
  std::vector<std::string> log;
  gorse::test::Journal journal;
  engine::Log::SetConsoleOutput(false);
  std::vector<std::string> warnings;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) {
    if (m.level == engine::LogLevel::Warning) warnings.emplace_back(m.text);
  });
  {
    // The inner block destroys the engine before the console is switched on again, so nothing
    // logged during its teardown is printed.
    engine::Engine eng;
    engine::SceneObject* prefab = eng.CreateUIObject("Card");
    prefab->SetActive(false);  // a template: never awake itself
    prefab->SetTag("Card");
    prefab->SetLayer(5);
    prefab->rectTransform()->SetSizeDelta({120, 80});
    prefab->AddComponent<Part>(&log, 7);
    // Left out of the copy with a warning, while the rest of the card is still copied.
    prefab->AddComponent<Recorder>(&journal);  // not Cloneable
    engine::SceneObject* label = eng.CreateObject("Label", prefab);
    label->transform()->SetLocalPosition({1, 2, 3});
    label->AddComponent<Part>(&log, 8);

    engine::SceneObject* parent = eng.CreateObject("Hand");
    engine::SceneObject* copy = eng.Instantiate(*prefab, parent);
    EXPECT_TRUE(log.empty());  // the template is inactive, so the copy is too
    EXPECT_EQ(copy->name(), "Card(Clone)");
    EXPECT_EQ(copy->parent(), parent);
    EXPECT_EQ(copy->tag(), "Card");
    EXPECT_EQ(copy->layer(), 5);
    EXPECT_EQ(copy->rectTransform()->sizeDelta(), (engine::Vector2{120, 80}));
    ASSERT_EQ(copy->childCount(), 1u);
    EXPECT_EQ(copy->GetChild(0)->name(), "Label");
    EXPECT_EQ(copy->GetChild(0)->transform()->localPosition(), (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(copy->GetComponent<Recorder>(), nullptr);
    ASSERT_NE(copy->GetComponent<Part>(), nullptr);
    // The copy must own a component of its own; a shared one would be tied to two objects.
    EXPECT_NE(copy->GetComponent<Part>(), prefab->GetComponent<Part>());
    EXPECT_THAT(warnings, testing::ElementsAre(testing::HasSubstr("Card (Recorder) cannot be copied")));

    // Activating the top object wakes the child too, parent first.
    copy->SetActive(true);
    // Both woke with the whole copy in place (the root "Hand" has one child, the card).
    EXPECT_THAT(log, ElementsAre("Card(Clone).Awake value=7 children=1", "Label.Awake value=8 children=1"));

    prefab->SetActive(true);
    // Activating the template woke its own two parts, and their entries must not be taken for
    // those of the copy.
    log.clear();
    engine::SceneObject* live = eng.Instantiate(*prefab);  // active template: copy wakes at once
    EXPECT_EQ(live->parent(), nullptr);
    // The count is 1 for a different reason this time: with no parent given, the card is its own
    // root, and its one child is the Label.
    EXPECT_THAT(log, ElementsAre("Card(Clone).Awake value=7 children=1", "Label.Awake value=8 children=1"));
  }
  engine::Log::SetConsoleOutput(true);
}

TEST(DelayedDestroyTest, GoesAtTheEndOfTheFrameItFallsIn) {
  engine::Engine eng;
  engine::Loop loop(eng, {.fixedStepSeconds = 0.1});
  Ref<SceneObject> a(eng.CreateObject("a"));
  // 0.25 s falls between frames of 0.1 s: after two frames the time is 0.2 and the object still
  // lives; the third frame passes the mark and removes it.
  eng.Destroy(a.get(), 0.25);
  loop.Run(2);
  EXPECT_TRUE(a != nullptr);
  loop.RunFrame();  // t = 0.3
  EXPECT_TRUE(a == nullptr);
}

}  // namespace
