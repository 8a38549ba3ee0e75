// Tweens: easing over time, loops, binding to objects, kill and kill-all.
#include <gtest/gtest.h>

#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/Loop.h"

namespace {

using namespace engine;

// Gives each test its own engine and a loop whose frames last a fixed 0.1 s, so Run(5) moves the
// tweens by half a second and expected values can be worked out by hand.
class TweenTest : public testing::Test {
 protected:
  // Has to be declared before the loop, which is constructed from it; members are built in this
  // order and destroyed in reverse.
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.1}};
};

TEST_F(TweenTest, LinearMoveReachesTargetAndCompletesOnce) {
  SceneObject* go = eng.CreateObject("mover");
  int completed = 0;
  eng.tweens().LocalMove(go->transform(), {10, 0, 0}, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completed; });
  loop.Run(5);
  // Five frames are exactly half of the 1 s tween, so the first frame already counts as progress
  // and is not spent on starting.
  EXPECT_NEAR(go->transform()->localPosition().x, 5, 1e-4);
  loop.Run(5);
  EXPECT_NEAR(go->transform()->localPosition().x, 10, 1e-4);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(eng.tweens().activeCount(), 0u);
  // Frames after the end must not fire the callback again.
  loop.Run(3);
  EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, WorldMoveAndScaleStartFromTheValuesWhenTheTweenBegins) {
  SceneObject* parent = eng.CreateObject("parent");
  parent->transform()->SetLocalPosition({100, 0, 0});
  SceneObject* child = eng.CreateObject("child");
  child->SetParent(parent, /*worldPositionStays=*/false);
  // Move takes a world target. The child starts at world x 100, inherited from its parent, so
  // halfway to 110 is 105.
  eng.tweens().Move(child->transform(), {110, 20, 0}, 1.0f).SetEase(Ease::Linear);
  eng.tweens().Scale(child->transform(), {3, 3, 3}, 1.0f).SetEase(Ease::Linear);
  loop.Run(5);
  EXPECT_NEAR(child->transform()->position().x, 105, 1e-3);
  EXPECT_NEAR(child->transform()->position().y, 10, 1e-3);
  // The scale starts from the default of 1, so halfway to 3 is 2.
  EXPECT_NEAR(child->transform()->localScale().x, 2, 1e-4);
  loop.Run(5);
  EXPECT_NEAR(child->transform()->position().x, 110, 1e-3);
  EXPECT_NEAR(child->transform()->localPosition().x, 10, 1e-3) << "world target, parent-relative result";
  EXPECT_NEAR(child->transform()->localScale().z, 3, 1e-4);
}

TEST_F(TweenTest, DelayYoyoAndIncrementalLoops) {
  float yoyo = 0, inc = 0;
  // A null target binds the tween to no object, and -1 loops means endless. The callbacks write to
  // locals of the test, so the loop must not run once those are out of scope.
  eng.tweens().Float(nullptr, 0, 1, 0.4f, [&](float v) { yoyo = v; }).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
  // Incremental loops start where the previous one ended: 0 to 2, 2 to 4, 4 to 6. At 0.6 s, 0.1 s
  // of the first 0.5 s loop has passed, giving 2 * 0.2 = 0.4.
  eng.tweens().Float(nullptr, 0, 2, 0.5f, [&](float v) { inc = v; })
      .SetEase(Ease::Linear)
      .SetLoops(3, LoopType::Incremental)
      .SetDelay(0.5f);
  loop.Run(6);  // 0.6 s
  EXPECT_NEAR(yoyo, 0.5f, 1e-4);  // 0.2 s into the second (backward) loop
  EXPECT_NEAR(inc, 0.4f, 1e-4);   // 0.1 s past the delay
  // Time reaches 2.6 s, past the end at 0.5 + 3 * 0.5 = 2 s, so the last value must hold.
  loop.Run(20);
  EXPECT_NEAR(inc, 6.0f, 1e-4);   // three loops of +2
}

TEST_F(TweenTest, RotateLoopGoesBeyond360) {
  SceneObject* go = eng.CreateObject("spinner");
  eng.tweens().LocalRotateBy(go->transform(), {0, 0, -360}, 1.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Incremental);
  loop.Run(25);  // 2.5 turns
  // 2.5 turns of -360 make -900 degrees, which is the same heading as 180.
  EXPECT_NEAR(go->transform()->localEulerAngles().z, 180, 1e-2);
  EXPECT_EQ(eng.tweens().activeCount(), 1u);
}

TEST_F(TweenTest, TweenDiesWithItsObjectAndKillAllStopsWithoutCompleting) {
  SceneObject* a = eng.CreateObject("a");
  SceneObject* b = eng.CreateObject("b");
  int completed = 0;
  eng.tweens().Scale(a->transform(), {2, 2, 2}, 1.0f).OnComplete([&] { ++completed; });
  auto tb = eng.tweens().LocalMove(b->transform(), {1, 1, 1}, 1.0f).OnComplete([&] { ++completed; });
  auto free = eng.tweens().Float(nullptr, 0, 1, 1.0f, [](float) {});
  loop.RunFrame();
  eng.Destroy(a);
  // The count is read only after a frame has run since the Destroy. What remains is the tween on b
  // and the unbound one.
  loop.RunFrame();
  EXPECT_EQ(eng.tweens().activeCount(), 2u);
  EXPECT_TRUE(tb.IsActive());
  // The return value counts the tweens killed, including the one without an object. The handles
  // report inactive straight away, before another frame runs.
  EXPECT_EQ(eng.tweens().KillAll(), 2);
  EXPECT_FALSE(tb.IsActive());
  EXPECT_FALSE(free.IsActive());
  // Covers both ways of ending early: neither the destroyed object's tween nor the killed one may
  // report completion.
  EXPECT_EQ(completed, 0);
  loop.RunFrame();
  EXPECT_EQ(eng.tweens().activeCount(), 0u);
}

TEST_F(TweenTest, KillWithCompleteJumpsToTheEnd) {
  SceneObject* go = eng.CreateObject("go");
  int completed = 0;
  auto t = eng.tweens().LocalMove(go->transform(), {4, 0, 0}, 10.0f).OnComplete([&] { ++completed; });
  loop.RunFrame();
  // Only 0.1 s of 10 s has passed. Passing true applies the end value and fires the callback, and
  // leaves nothing for the later Kill by transform to count.
  t.Kill(true);
  EXPECT_NEAR(go->transform()->localPosition().x, 4, 1e-4);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(eng.tweens().Kill(go->transform()), 0);
}

// Lengths that pass what 64-bit nanoseconds hold: the tween plays on instead of ending at once
// (a wrapped product) or running backwards (a wrapped loop count).
TEST_F(TweenTest, HugeLoopCountsAndSpansSaturateInsteadOfWrapping) {
  float value = -1;
  // 1e6 s times 2147483647 loops is about 2.1e24 ns, far beyond the 9.2e18 that a signed 64-bit
  // count holds.
  auto looped = eng.tweens().Float(nullptr, 0, 1, 1e6f, [&](float v) { value = v; }).SetEase(Ease::Linear)
                    .SetLoops(std::numeric_limits<int>::max());
  auto seq = eng.tweens().Sequence();
  // 10 000 intervals of 1e6 s add up to 1e19 ns, so here it is the running sum that passes the
  // limit. Appending must still succeed after that.
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(seq.AppendInterval(1e6f));
  int seqDone = 0;
  seq.AppendCallback([&] { ++seqDone; });
  loop.Run(5);
  EXPECT_TRUE(looped.IsActive());
  // Half a second into a 1e6 s loop is 5e-7; the tolerance has to be far below that to tell
  // progress from standing still.
  EXPECT_NEAR(value, 0.5f / 1e6f, 1e-9);
  // kMaxSpan is in nanoseconds, hence the division. The wide tolerance allows for float, whose
  // neighbouring values lie many seconds apart at this size.
  EXPECT_NEAR(looped.Duration(), static_cast<float>(Tween::kMaxSpan / 1e9), 1e3f);
  EXPECT_TRUE(seq.IsActive());
  EXPECT_GT(seq.Duration(), 1e9f);
  EXPECT_EQ(seqDone, 0);

  // An endless incremental tween of 1 us loops, 3e9 loops in: the count is capped, not negative.
  float inc = -1;
  eng.tweens().Float(nullptr, 0, 1, 1e-6f, [&](float v) { inc = v; }).SetEase(Ease::Linear).SetLoops(-1, LoopType::Incremental);
  eng.tweens().Tick(0, 0);
  // 3e12 ns in loops of 1000 ns is 3e9 loops, more than a 32-bit int holds; wrapped, it would come
  // out as about -1.29e9. Ticking directly gets there in one step, after the tick at 0 has started
  // the tween.
  eng.tweens().Tick(3'000'000'000'000, 3'000'000'000'000);
  EXPECT_GE(inc, 2e9f);
}

TEST_F(TweenTest, EndlessSpinKeepsItsPrecisionAfterManyLoops) {
  SceneObject* go = eng.CreateObject("spinner");
  eng.tweens().LocalRotateBy(go->transform(), {0, 0, -360}, 1.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Incremental);
  eng.tweens().Tick(0, 0);
  eng.tweens().Tick(100'000'250'000'000, 100'000'250'000'000);  // 100 000.25 turns
  // The quarter turn left over is -90 degrees, or 270. The full angle of about -36 million degrees
  // would not do in a float, where steps at that size are 4 degrees.
  EXPECT_NEAR(go->transform()->localEulerAngles().z, 270, 1e-2);
}

TEST(EaseTest, EndpointsAreExact) {
  // The curves are listed by hand, so a new one is covered only once it is added here. OutBack
  // overshoots on its way but must still land on 1.
  for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic, Ease::OutCubic,
                 Ease::InOutCubic, Ease::InSine, Ease::OutSine, Ease::InOutSine, Ease::OutBack}) {
    EXPECT_NEAR(Evaluate(e, 0), 0, 1e-5);
    EXPECT_NEAR(Evaluate(e, 1), 1, 1e-5);
  }
}

}  // namespace
