// Lifecycle order of components across creation, activation, enabling, destruction and quit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "tests/engine/Recorder.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using engine::Engine;
using engine::Loop;
using engine::Ref;
using engine::SceneObject;
using gorse::test::Journal;
using gorse::test::Recorder;
using testing::ElementsAre;

using LifecycleTest = gorse::test::JournalTest;

TEST_F(LifecycleTest, FirstFrameRunsStartBeforeFixedUpdateUpdateAndLateUpdate) {
  SceneObject* go = eng.CreateObject("A");
  go->AddComponent<Recorder>(&journal);
  // No frame has run yet: Awake and OnEnable happen inside AddComponent, while Start waits for the
  // loop.
  EXPECT_THAT(Take(), ElementsAre("A.Awake", "A.OnEnable"));
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
  // A second frame shows that Start is not repeated.
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, ComponentsRunInCreationOrderWithinEachPass) {
  eng.CreateObject("A")->AddComponent<Recorder>(&journal);
  eng.CreateObject("B")->AddComponent<Recorder>(&journal);
  // Take empties the journal as it returns it, so a bare call drops the setup entries and the next
  // check sees only what follows.
  Take();
  loop.RunFrame();
  // A pass finishes for both components before the next pass begins; B.Start therefore comes ahead
  // of A.FixedUpdate.
  EXPECT_THAT(Take(), ElementsAre("A.Start", "B.Start", "A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.Update",
                                  "A.LateUpdate", "B.LateUpdate"));
}

TEST_F(LifecycleTest, InactiveObjectAwakesOnFirstActivation) {
  SceneObject* go = eng.CreateObject("A");
  go->SetActive(false);
  go->AddComponent<Recorder>(&journal);
  loop.RunFrame();
  // Inactivity holds back Awake as well as the frame hooks, even though a whole frame went by.
  EXPECT_TRUE(Take().empty());
  go->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("A.Awake", "A.OnEnable"));
  // Toggling again gives only the disable and enable pair, because Awake has already run.
  go->SetActive(false);
  go->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("A.OnDisable", "A.OnEnable"));
  // Start was still owed: the component had been active before, but no frame had run during that
  // time.
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, DisabledComponentAwakesButStartsOnlyWhenEnabled) {
  SceneObject* go = eng.CreateObject("A");
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>(&journal);
  // Disabling has to come before activation; the object is kept inactive until then so that
  // OnEnable cannot run first.
  r->SetEnabled(false);
  go->SetActive(true);
  // Awake depends on the object being active, not on the component being enabled. OnEnable and
  // Start need both.
  EXPECT_THAT(Take(), ElementsAre("A.Awake"));
  loop.RunFrame();
  EXPECT_TRUE(Take().empty());
  r->SetEnabled(true);
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.OnEnable", "A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
  // The component has started by now, so switching it off and on brings back OnEnable but not
  // Start.
  r->SetEnabled(false);
  r->SetEnabled(true);
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.OnDisable", "A.OnEnable", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, DeactivatingParentDisablesChildrenAndReactivatingEnablesThem) {
  SceneObject* parent = eng.CreateObject("P");
  SceneObject* child = eng.CreateObject("C", parent);
  parent->AddComponent<Recorder>(&journal);
  child->AddComponent<Recorder>(&journal);
  Take();
  parent->SetActive(false);
  // The two flags differ on purpose: the child keeps its own setting and is inactive only through
  // its parent. That is why reactivating the parent is enough to enable the child again.
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_THAT(Take(), ElementsAre("P.OnDisable", "C.OnDisable"));
  parent->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("P.OnEnable", "C.OnEnable"));
}

TEST_F(LifecycleTest, DestroyIsDeferredToEndOfFrameAndThenRefIsNull) {
  SceneObject* go = eng.CreateObject("A");
  auto* r = go->AddComponent<Recorder>(&journal);
  Ref<SceneObject> ref(go);
  Ref<Recorder> compRef(r);
  loop.RunFrame();
  Take();
  // Destroys the object from inside its own Update, while the engine is still running that pass.
  // LateUpdate must then be skipped, and the teardown hooks must run before the frame returns.
  r->on["Update"] = [&] { eng.Destroy(go); };
  loop.RunFrame();
  // Still there after Destroy until the frame ends, but no further hooks that frame.
  EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "A.Update", "A.OnDisable", "A.OnDestroy"));
  // Both the object's and the component's Ref must turn null, and comparison, get() and the bool
  // conversion must agree on it.
  EXPECT_TRUE(ref == nullptr);
  EXPECT_TRUE(compRef == nullptr);
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_FALSE(ref);
  // A further frame proves that the teardown hooks are not delivered twice.
  loop.RunFrame();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(eng.objectCount(), 0u);
}

TEST_F(LifecycleTest, RefStaysLiveUntilEndOfFrameAndIsPendingMeanwhile) {
  SceneObject* go = eng.CreateObject("A");
  Ref<SceneObject> ref(go);
  eng.Destroy(go);
  EXPECT_TRUE(ref != nullptr);
  EXPECT_TRUE(ref->IsPendingDestroy());
  // Carries out the pending destruction without running a frame, which separates the Ref rule from
  // the loop.
  eng.FlushDestroyed();
  EXPECT_TRUE(ref == nullptr);
}

TEST_F(LifecycleTest, FreedSlotReuseDoesNotReviveOldRef) {
  Ref<SceneObject> old(eng.CreateObject("old"));
  eng.Destroy(old.get());
  eng.FlushDestroyed();
  // The next object very likely takes the freed slot; the old Ref must not see it.
  SceneObject* fresh = eng.CreateObject("fresh");
  EXPECT_TRUE(old == nullptr);
  // Comparing two Refs must tell the objects apart even when both refer to the same slot, so
  // equality cannot rest on the slot alone.
  EXPECT_FALSE(old == Ref<SceneObject>(fresh));
}

TEST_F(LifecycleTest, DestroyingParentDisablesWholeSubtreeBeforeAnyOnDestroy) {
  SceneObject* parent = eng.CreateObject("P");
  SceneObject* child = eng.CreateObject("C", parent);
  // The grandchild gets its recorder first, before P and C. The expected order P, C, G therefore
  // comes from the hierarchy and not from the order in which components were added.
  eng.CreateObject("G", child)->AddComponent<Recorder>(&journal);
  parent->AddComponent<Recorder>(&journal);
  child->AddComponent<Recorder>(&journal);
  Take();
  Ref<SceneObject> childRef(child);
  eng.Destroy(parent);
  eng.FlushDestroyed();
  // The subtree is torn down in two sweeps. An OnDestroy hook can thus count on the components
  // below it having been disabled already.
  EXPECT_THAT(Take(), ElementsAre("P.OnDisable", "C.OnDisable", "G.OnDisable", "P.OnDestroy", "C.OnDestroy",
                                  "G.OnDestroy"));
  EXPECT_TRUE(childRef == nullptr);
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheObject) {
  SceneObject* go = eng.CreateObject("A");
  // The second argument replaces the object's name in the journal, which keeps two recorders on
  // one object apart.
  auto* a = go->AddComponent<Recorder>(&journal, "first");
  go->AddComponent<Recorder>(&journal, "second");
  Take();
  eng.Destroy(a);
  loop.RunFrame();
  // The doomed component gets neither Start nor any frame hook, although it was awake and enabled.
  // Its teardown comes after the survivor's LateUpdate, at the end of the frame.
  EXPECT_THAT(Take(), ElementsAre("second.Start", "second.FixedUpdate", "second.Update", "second.LateUpdate",
                                  "first.OnDisable", "first.OnDestroy"));
  EXPECT_EQ(go->componentCount(), 1u);
}

TEST_F(LifecycleTest, NeverActivatedObjectGetsNoOnDestroy) {
  SceneObject* go = eng.CreateObject("A");
  go->SetActive(false);
  go->AddComponent<Recorder>(&journal);
  // OnDestroy is the counterpart of Awake: a component that never awoke is removed without any
  // hook.
  eng.Destroy(go);
  loop.RunFrame();
  EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
  SceneObject* go = eng.CreateObject("A");
  auto* r = go->AddComponent<Recorder>(&journal);
  loop.RunFrame();
  Take();
  bool spawned = false;
  r->on["Update"] = [&] {
    // Update runs again in the second frame, so the flag limits the hook to one spawn; otherwise
    // another B would appear and upset the second expectation.
    if (std::exchange(spawned, true)) return;
    eng.CreateObject("B")->AddComponent<Recorder>(&journal);
  };
  loop.RunFrame();
  // B awakes and is enabled at once, in the middle of A's Update, but does not join the LateUpdate
  // pass that follows in the same frame.
  EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "A.Update", "B.Awake", "B.OnEnable", "A.LateUpdate"));
  // B.Start comes before A.FixedUpdate, so a newcomer is started before the first pass that
  // includes it.
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("B.Start", "A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.Update",
                                  "A.LateUpdate", "B.LateUpdate"));
}

TEST_F(LifecycleTest, ThrowingHookIsLoggedWithObjectNameAndSkipsRestOfFrame) {
  std::vector<std::string> errors;
  // Collects error lines only, so other log output cannot disturb the count below.
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) {
    if (m.level == engine::LogLevel::Error) errors.emplace_back(m.text);
  });
  SceneObject* go = eng.CreateObject("Player");
  auto* r = go->AddComponent<Recorder>(&journal, "bad");
  eng.CreateObject("Other")->AddComponent<Recorder>(&journal, "good");
  // Runs one clean frame first, so that Start is out of the way and the failing frame holds
  // nothing but frame hooks.
  loop.RunFrame();
  Take();
  r->throwIn = "FixedUpdate";
  loop.RunFrame();
  // bad: FixedUpdate threw, so no Update/LateUpdate for it this frame; good runs on.
  EXPECT_THAT(Take(), ElementsAre("bad.FixedUpdate", "good.FixedUpdate", "good.Update", "good.LateUpdate"));
  // One throw gives one error line. It must carry the object's name, the hook and the exception's
  // own text, as the three checks below require.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::HasSubstr("Player"));
  EXPECT_THAT(errors[0], testing::HasSubstr("FixedUpdate"));
  EXPECT_THAT(errors[0], testing::HasSubstr("boom in FixedUpdate"));
  // The skip lasts for that frame alone: with the throw removed, the component is back in all
  // three passes without being enabled again.
  r->throwIn.clear();
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("bad.FixedUpdate", "good.FixedUpdate", "bad.Update", "good.Update",
                                  "bad.LateUpdate", "good.LateUpdate"));
}

TEST_F(LifecycleTest, DisablingItselfInAwakeGivesNoOnDisable) {
  SceneObject* go = eng.CreateObject("A");
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>(&journal);
  // Awake runs before OnEnable, so disabling here means OnEnable never happens, and an OnDisable
  // would have no partner.
  r->on["Awake"] = [r] { r->SetEnabled(false); };
  go->SetActive(true);
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.Awake"));
  r->on.clear();
  // Enabling later works normally, and the hooks run inside SetEnabled without waiting for a
  // frame.
  r->SetEnabled(true);
  r->SetEnabled(false);
  EXPECT_THAT(Take(), ElementsAre("A.OnEnable", "A.OnDisable"));
}

TEST_F(LifecycleTest, ThrowingAwakeStillEnablesAndStarts) {
  SceneObject* go = eng.CreateObject("A");
  // On an active object Awake would run inside AddComponent, before the returned pointer could be
  // used to set throwIn. Keeping the object inactive delays Awake until the throw is armed.
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>(&journal);
  r->throwIn = "Awake";
  go->SetActive(true);
  // Cleared before the frame so that only Awake fails. Its error does not cancel OnEnable or
  // Start, unlike a throw in FixedUpdate, which costs the rest of the frame.
  r->throwIn.clear();
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("A.Awake", "A.OnEnable", "A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, PauseFocusAndQuitAreDeliveredInOrder) {
  // Leaves the frame hooks out of the journal, so the expected list holds only the events under
  // test.
  eng.CreateObject("A")->AddComponent<Recorder>(&journal)->recordFrames = false;
  loop.RunFrame();
  Take();
  loop.InjectFocus(false);
  loop.InjectPause(true);
  EXPECT_TRUE(Take().empty());  // delivered at the next frame's start
  loop.RunFrame();
  EXPECT_TRUE(loop.paused());
  EXPECT_FALSE(loop.focused());
  loop.InjectPause(false);
  loop.InjectFocus(true);
  loop.RequestQuit();
  // The quit was requested before Run, yet one frame still runs and is counted. That frame
  // delivers the waiting pause and focus changes, after which come Quit and the teardown of the
  // objects.
  EXPECT_EQ(loop.Run(10), 1);
  EXPECT_TRUE(loop.isShutDown());
  EXPECT_THAT(Take(), ElementsAre("A.Focus(false)", "A.Pause(true)", "A.Pause(false)", "A.Focus(true)", "A.Quit",
                                  "A.OnDisable", "A.OnDestroy"));
  EXPECT_EQ(eng.objectCount(), 0u);
}

TEST_F(LifecycleTest, EngineDestructionTearsEverythingDown) {
  // This journal dies before the fixture's engine does. DestroyAll must therefore remove the
  // recorder that points to it while the test body is still running.
  Journal local;
  {
    Engine::Current()->CreateObject("keep");
  }
  // Taken while "keep" is alive but before A exists. The count can drop below it only if
  // DestroyAll removes "keep" too, not just A.
  auto before = engine::Object::LiveCount();
  {
    // A second engine can't coexist; use the fixture's and destroy everything explicitly.
    eng.CreateObject("A")->AddComponent<Recorder>(&local);
    eng.DestroyAll();
  }
  EXPECT_THAT(local, ElementsAre("A.Awake", "A.OnEnable", "A.OnDisable", "A.OnDestroy"));
  EXPECT_LT(engine::Object::LiveCount(), before);
  EXPECT_EQ(eng.objectCount(), 0u);
}

TEST_F(LifecycleTest, OnDestroyMayDestroyOthersInTheSameFlush) {
  SceneObject* a = eng.CreateObject("A");
  SceneObject* b = eng.CreateObject("B");
  // Queues B while the flush that destroys A is already under way. The single FlushDestroyed call
  // below has to pick it up, so the flush cannot work from a list fixed at its start.
  a->AddComponent<Recorder>(&journal)->on["OnDestroy"] = [&] { eng.Destroy(b); };
  b->AddComponent<Recorder>(&journal);
  Take();
  eng.Destroy(a);
  eng.FlushDestroyed();
  EXPECT_THAT(Take(), ElementsAre("A.OnDisable", "A.OnDestroy", "B.OnDisable", "B.OnDestroy"));
  EXPECT_EQ(eng.objectCount(), 0u);
}

}  // namespace

namespace {

TEST(EngineHarnessTest, KeepsLogLinesWithTheirFrames) {
  gorse::test::Journal journal;  // outlives the harness, whose shutdown still journals
  gorse::test::EngineHarness h;
  auto* r = h.engine().CreateObject("Thrower")->AddComponent<gorse::test::Recorder>(&journal);
  r->throwIn = "LateUpdate";
  // LateUpdate throws once in each of the two frames, which gives two errors: the failure in the
  // first frame does not disable the component for the second.
  h.Frames(2);
  ASSERT_EQ(h.errors().size(), 2u);
  EXPECT_TRUE(h.Logged("Exception in LateUpdate of Thrower"));
  // Index 1 is the second line logged, so it must carry frame 2, the frame in which it was
  // written.
  EXPECT_EQ(h.lines()[1].frame, 2);
}

}  // namespace

#include "platform/engine/ComponentArena.h"

namespace {

TEST(ComponentArenaTest, AlignedBlocksReusedBySizeClass) {
  engine::ComponentArena arena;
  void* a = arena.Allocate(40);
  // 40 rounds up to the 48-byte class, so a and b share a class while both are in use and must
  // still be different blocks.
  void* b = arena.Allocate(48);
  void* big = arena.Allocate(5000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  EXPECT_NE(a, b);
  // Free is given the size that was asked for, not the rounded one, and finds the class from it.
  // Passing a size from another class would file the block in the wrong place.
  arena.Free(a, 40);
  void* c = arena.Allocate(33);  // same 48-byte class
  arena.Free(b, 48);
  arena.Free(c, 33);
  arena.Free(big, 5000);
#if !defined(__SANITIZE_ADDRESS__)
  // The request for 33 bytes gets back the block freed as 40, since both belong to the 48-byte
  // class. Builds with AddressSanitizer do not check this reuse.
  EXPECT_EQ(c, a);
#endif
}

TEST(ComponentArenaTest, CreateDestroyCyclesLeaveNoObjectsBehind) {
  // Counted before the engine exists, so whatever the engine itself keeps alive would show up in
  // the comparisons below.
  size_t before = engine::Object::LiveCount();
  {
    gorse::test::Journal journal;
    engine::Engine eng;
    engine::Loop loop(eng, {.fixedStepSeconds = 0.02});
    for (int round = 0; round < 50; ++round) {
      // Over the 50 rounds this makes 1000 objects, with the same 20 components' worth of memory
      // needed in each round.
      for (int i = 0; i < 20; ++i) eng.CreateObject("o")->AddComponent<gorse::test::Recorder>(&journal)->recordFrames = false;
      loop.RunFrame();
      // Destroy only marks the objects, so rootCount() and the indexes stay steady during this
      // walk. If it removed roots at once, the list would shrink under the index and about half
      // would be skipped.
      for (size_t i = 0; i < eng.scenes().activeScene()->rootCount(); ++i)
        eng.Destroy(eng.scenes().activeScene()->rootObjects()[i]);
      // The end of this frame carries out the destruction, which is why the counts are checked
      // after it.
      loop.RunFrame();
      ASSERT_EQ(eng.objectCount(), 0u);
      ASSERT_EQ(eng.componentCount(), 0u);
    }
    // Checked while the engine is still alive, so objects cannot be left to its destructor to
    // clean up; the check after the block covers the engine's own teardown.
    EXPECT_EQ(engine::Object::LiveCount(), before);
  }
  EXPECT_EQ(engine::Object::LiveCount(), before);
}

}  // namespace

namespace {

// Hooks that change the world under the engine's feet: each case acts from one hook and the
// engine must neither crash nor call a hook it should not (ASan runs these too).
struct ReentryCase {
  const char* name;
  // Must match a hook name the recorder looks up in its map; a misspelled one would leave the
  // action unperformed.
  const char* hook;
  int action;  // 0 destroy self, 1 deactivate own object, 2 add a component, 3 destroy the other, 4 disable self
};

class ReentryTest : public testing::TestWithParam<ReentryCase> {};

TEST_P(ReentryTest, EngineStaysConsistent) {
  engine::Log::SetConsoleOutput(false);
  // Declared outside the block so that the engine's teardown entries are already in it when the
  // order is checked.
  Journal journal;
  {
    Engine eng;
    Loop loop(eng, {.fixedStepSeconds = 0.02});
    SceneObject* a = eng.CreateObject("A");
    SceneObject* b = eng.CreateObject("B");
    // A stays inactive until its hook is installed; otherwise the Awake and OnEnable cases would
    // miss their moment.
    a->SetActive(false);
    auto* r = a->AddComponent<Recorder>(&journal);
    b->AddComponent<Recorder>(&journal);
    bool done = false;
    r->on[GetParam().hook] = [&, r] {
      // Acts on the first call only. Without this, the Update case that adds a component would add
      // another one in each frame, and the label "extra" would no longer stand for a single
      // component.
      if (std::exchange(done, true)) return;
      switch (GetParam().action) {
        case 0: eng.Destroy(a); break;
        case 1: a->SetActive(false); break;
        case 2: a->AddComponent<Recorder>(&journal, "extra"); break;
        case 3: eng.Destroy(b); break;
        case 4: r->SetEnabled(false); break;
      }
    };
    Ref<SceneObject> aref(a);  // `a` itself may be gone after the hook ran
    a->SetActive(true);
    loop.Run(3);
    // In the cases that deactivate A, this sends it through a second round of enabling. In the
    // self-destroying cases the Ref is null by now and the step is skipped.
    if (aref) aref->SetActive(true);
    loop.Run(2);
    // When the hook has already destroyed A, this passes null, which Destroy has to accept.
    eng.Destroy(aref.get());
    loop.Run(1);
    EXPECT_TRUE(aref == nullptr);
  }
  engine::Log::SetConsoleOutput(true);
  // Every OnDisable follows an OnEnable of the same component, and OnDestroy comes last.
  std::map<std::string, int> enabled;
  std::set<std::string> destroyed;
  for (const auto& entry : journal) {
    auto dot = entry.find('.');
    // Splits "A.OnEnable" into the label "A" and the hook "OnEnable". The labels A, B and extra
    // belong to one component each, so the label is enough to track its state.
    std::string who = entry.substr(0, dot), what = entry.substr(dot + 1);
    EXPECT_FALSE(destroyed.count(who)) << entry << " after OnDestroy";
    if (what == "OnEnable") {
      // A new map entry starts at 0. The first OnEnable sees 0 and leaves 1, and a second one
      // without an OnDisable between them would see 1 and fail.
      EXPECT_EQ(enabled[who]++, 0) << entry;
    }
    if (what == "OnDisable") {
      // Expects the 1 left by OnEnable and puts it back to 0, so a disable with no enable before
      // it fails.
      EXPECT_EQ(enabled[who]--, 1) << entry;
    }
    if (what == "OnDestroy") destroyed.insert(who);
  }
}

// The three OnDisable and OnDestroy cases fire during teardown or deactivation, so they change the
// world while the engine is already removing or disabling something.
INSTANTIATE_TEST_SUITE_P(
    Hooks, ReentryTest,
    testing::Values(ReentryCase{"DestroySelfInAwake", "Awake", 0}, ReentryCase{"DeactivateInAwake", "Awake", 1},
                    ReentryCase{"AddInAwake", "Awake", 2}, ReentryCase{"DestroyOtherInAwake", "Awake", 3},
                    ReentryCase{"DisableInOnEnable", "OnEnable", 4}, ReentryCase{"DeactivateInOnEnable", "OnEnable", 1},
                    ReentryCase{"DestroySelfInStart", "Start", 0}, ReentryCase{"DeactivateInStart", "Start", 1},
                    ReentryCase{"AddInUpdate", "Update", 2}, ReentryCase{"DestroyOtherInUpdate", "Update", 3},
                    ReentryCase{"DeactivateInFixedUpdate", "FixedUpdate", 1},
                    ReentryCase{"DestroySelfInLateUpdate", "LateUpdate", 0},
                    ReentryCase{"DestroyOtherInOnDisable", "OnDisable", 3},
                    ReentryCase{"AddInOnDestroy", "OnDestroy", 2}, ReentryCase{"DestroyOtherInOnDestroy", "OnDestroy", 3}),
    [](const testing::TestParamInfo<ReentryCase>& info) { return std::string(info.param.name); });

}  // namespace
