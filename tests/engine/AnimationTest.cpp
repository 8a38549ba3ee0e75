// Animation curves (Hermite keys, wrapping), animators (enabled flag, state-exit behaviours),
// particle systems (play, one-shot end, caps), the skeleton runtime and the system figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/AnimationCurve.h"
#include "platform/engine/Animator.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/Skeleton.h"
#include "platform/engine/SystemInfo.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

TEST(AnimationCurve, HermiteBetweenKeysAndHeldOutside) {
  // The bend profile of a warped text: flat tangents, so values ease in and out of each key.
  AnimationCurve c({{0, 0}, {0.25f, 2}, {0.5f, 0}, {0.75f, 2}, {1, 0}});
  EXPECT_FLOAT_EQ(c.Evaluate(0.25f), 2);
  EXPECT_FLOAT_EQ(c.Evaluate(0.125f), 1);                // the midpoint of a flat-tangent segment
  EXPECT_NEAR(c.Evaluate(0.0625f), 2 * (3 * 0.0625f - 2 * 0.015625f), 1e-5);  // 2 * (3s^2 - 2s^3), s = 0.25
  EXPECT_FLOAT_EQ(c.Evaluate(-3), 0);
  EXPECT_FLOAT_EQ(c.Evaluate(7), 0);
  EXPECT_FLOAT_EQ(c.Evaluate(std::nanf("")), 0);

  AnimationCurve line = AnimationCurve::Linear(0, 0, 2, 4);
  EXPECT_FLOAT_EQ(line.Evaluate(1), 2);
  EXPECT_FLOAT_EQ(line.Evaluate(3), 4);  // clamped
  line.postWrapMode = WrapMode::Loop;
  EXPECT_FLOAT_EQ(line.Evaluate(3), 2);
  line.postWrapMode = WrapMode::PingPong;
  EXPECT_FLOAT_EQ(line.Evaluate(3.5f), 1);

  AnimationCurve step({{0, 1, 0, INFINITY}, {1, 5, INFINITY, 0}});
  EXPECT_FLOAT_EQ(step.Evaluate(0.9f), 1);
  EXPECT_EQ(step.AddKey(1, 9), -1);  // that time has a key
  EXPECT_EQ(step.AddKey(0.5f, NAN), -1);
  EXPECT_EQ(step.AddKey(0.5f, 3), 1);
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
}

struct CloseOnExit : StateMachineBehaviour {
  int exits = 0;
  void OnStateExit(Animator& a, const AnimatorStateInfo&, int) override {
    ++exits;
    a.SetEnabled(false);
  }
};

TEST(Animator, StatesAdvanceWhileEnabledAndTellBehavioursOnExit) {
  gorse::test::EngineHarness h;  // 0.02 s frames
  auto close = std::make_shared<CloseOnExit>();
  Animator* a = h.engine().CreateObject("door")->AddComponent<Animator>();
  a->states = {{"Open", 0.1f, false, "Idle", {close}}, {"Idle", 1, true, "", {}}};
  h.Frames(3);
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Open"));
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo().normalizedTime, 0.6f, 1e-4);  // three updates of 0.02 s
  h.Frames(4);
  // Leaving "Open" told its behaviour, which disabled the animator: it now stands in "Idle".
  EXPECT_EQ(close->exits, 1);
  EXPECT_FALSE(a->enabled());
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Idle"));
  float t = a->GetCurrentAnimatorStateInfo().normalizedTime;
  h.Frames(5);
  EXPECT_EQ(a->GetCurrentAnimatorStateInfo().normalizedTime, t);  // disabled: no time passes
  a->SetEnabled(true);
  EXPECT_TRUE(a->Play("Open"));
  EXPECT_EQ(close->exits, 1);  // leaving "Idle" tells nobody
  EXPECT_FALSE(a->Play("Missing"));
  EXPECT_TRUE(h.Logged("no state \"Missing\""));
}

TEST(ParticleSystem, PlaysEmitsAndEnds) {
  gorse::test::EngineHarness h;
  SceneObject* o = h.engine().CreateObject("fx");
  auto* p = o->AddComponent<ParticleSystem>();
  p->playOnAwake = false;
  p->loop = false;
  p->duration = 0.1f;
  p->emissionRate = 100;
  p->startLifetime = 0.2f;
  auto* child = h.engine().CreateObject("spark", o)->AddComponent<ParticleSystem>();
  child->playOnAwake = false;
  h.Frames(2);
  EXPECT_TRUE(p->isStopped());
  p->Play();
  EXPECT_TRUE(child->isPlaying());  // children play along
  h.Frames(6);                      // past 0.1 s: everything emitted
  EXPECT_EQ(p->particleCount(), 10);
  EXPECT_FALSE(p->isEmitting());
  h.Frames(11);  // the last particles have lived their 0.2 s
  EXPECT_EQ(p->particleCount(), 0);
  EXPECT_TRUE(p->isStopped());

  p->loop = true;
  p->maxParticles = 1 << 30;  // clamped to the cap
  p->emissionRate = 1e9f;
  p->Play(false);
  p->Simulate(1);
  EXPECT_EQ(p->particleCount(), ParticleSystem::kParticleCap);
  p->Stop(true, true);
  EXPECT_EQ(p->particleCount(), 0);
}

TEST(Skeleton, AnimationsMoveBonesAndSkinTheMesh) {
  gorse::test::EngineHarness h;
  auto rig = SkeletonData::MakeRig(15, 4, {"idle", "run"});
  auto* s = h.engine().CreateObject("hero")->AddComponent<SkeletonAnimation>();
  ASSERT_TRUE(s->SetSkeletonData(rig));
  EXPECT_EQ(s->SetAnimation(0, "fly", true), nullptr);
  EXPECT_EQ(s->SetAnimation(9, "run", true), nullptr);
  ASSERT_TRUE(s->SetAnimation(0, "run", true));
  s->UpdateAnimation(0);
  s->LateUpdateMesh();
  Vector2 before = s->BoneWorldPosition(14);
  std::vector<Vector2> meshBefore = s->meshVertices();
  s->UpdateAnimation(0.37f);
  s->LateUpdateMesh();
  EXPECT_NE(s->BoneWorldPosition(14), before);
  EXPECT_NE(s->meshVertices(), meshBefore);
  EXPECT_EQ(s->meshVertices().size(), 60u);
  // Looping: a whole duration later the pose repeats.
  s->UpdateAnimation(rig->FindAnimation("run")->duration);
  s->LateUpdateMesh();
  Vector2 again = s->BoneWorldPosition(14);
  s->ClearTracks();
  ASSERT_TRUE(s->SetAnimation(0, "run", true));
  s->UpdateAnimation(0.37f);
  s->LateUpdateMesh();
  EXPECT_NEAR(again.x, s->BoneWorldPosition(14).x, 1e-3);

  auto bad = SkeletonData::MakeRig(3, 1, {"a"});
  bad->bones[1].parent = 2;  // a child before its parent
  EXPECT_FALSE(s->SetSkeletonData(bad));
  EXPECT_TRUE(h.Logged("skeleton data refused: bone 1 has parent 2"));
  EXPECT_FALSE(s->SetSkeletonData(nullptr));
}

TEST(SystemInfo, FiguresOfThisMachine) {
  EXPECT_GT(SystemInfo::processorCount(), 0);
  EXPECT_GT(SystemInfo::systemMemorySize(), 0);
  EXPECT_FALSE(SystemInfo::processorType().empty());
  EXPECT_GE(SystemInfo::processorFrequency(), 0);
  int64_t rss = SystemInfo::processResidentBytes();
  EXPECT_GT(rss, 0);
  std::vector<char> block(64 << 20, 1);  // touched, so resident
  EXPECT_GT(SystemInfo::processResidentBytes(), rss + (32 << 20));
  EXPECT_EQ(SystemInfo::batteryLevel(), -1);
}

}  // namespace
