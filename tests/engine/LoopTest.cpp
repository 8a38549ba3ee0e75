// The frame loop: fixed-step determinism, the physics accumulator, time values, log frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Time.h"
#include "tests/engine/Recorder.h"

namespace {

using engine::Engine;
using engine::Loop;
using engine::Time;
using gorse::test::Journal;

// Counts physics steps and records the time values each pass sees.
class Probe : public engine::Component {
 public:
  explicit Probe(std::vector<std::string>* out) : m_out(out) {}
  int fixedSteps = 0;
  int updates = 0;

 protected:
  // During this pass Time::deltaTime() gives the physics step and not the frame's length, as the
  // dt values in LongFrameRunsSeveralStepsInOneFrame show.
  void FixedUpdate() override {
    ++fixedSteps;
    m_out->push_back(fmt::format("fixed f={} t={:.6f} dt={:.6f}", Time::frameCount(), Time::fixedTime(),
                                 Time::deltaTime()));
  }
  void Update() override {
    ++updates;
    m_out->push_back(fmt::format("update f={} t={:.6f} dt={:.6f} ut={:.6f}", Time::frameCount(), Time::time(),
                                 Time::deltaTime(), Time::unscaledTime()));
  }

 private:
  // Borrowed: the vector has to outlive the component, which is why the tests declare it before
  // the engine.
  std::vector<std::string>* m_out;
};

std::vector<std::string> RunScripted(double step, int frames) {
  std::vector<std::string> out;
  Journal journal;  // outlives the engine, whose teardown still journals
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = step});
  eng.CreateObject("probe")->AddComponent<Probe>(&out);
  auto* spawner = eng.CreateObject("spawner")->AddComponent<gorse::test::Recorder>(&journal);
  spawner->on["Update"] = [&] {
    // In 200 frames this spawns 28 children, and the next line destroys 18 of them. The compared
    // runs thus include changes to the set of components, not just a steady scene.
    if (Time::frameCount() % 7 == 0) eng.CreateObject("child")->AddComponent<Probe>(&out);
    if (Time::frameCount() % 11 == 0) eng.Destroy(eng.Find("child"));
  };
  loop.Run(frames);
  // Appends the hooks journaled so far. Those from the engine's teardown come after this copy and
  // are not compared.
  out.insert(out.end(), journal.begin(), journal.end());
  return out;
}

TEST(LoopTest, TwoFixedStepRunsProduceTheSameTimesAndCallbacks) {
  auto a = RunScripted(1.0 / 60, 200);
  auto b = RunScripted(1.0 / 60, 200);
  // The first probe alone gives 200 updates and about 166 physics steps, so passing 400 shows that
  // spawned probes ran too.
  ASSERT_GT(a.size(), 400u);
  EXPECT_EQ(a, b);
}

struct AccumulatorCase {
  // Frame length in seconds. It goes into the loop's fixedStepSeconds, which sets the time per
  // frame and not the physics step; that stays at 0.02 s here.
  double frame;
  int frames;
  int expectedSteps;
};

class AccumulatorTest : public testing::TestWithParam<AccumulatorCase> {};

TEST_P(AccumulatorTest, PhysicsStepsAreWholeStepsOfAccumulatedTime) {
  const auto& c = GetParam();
  std::vector<std::string> out;
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = c.frame});
  auto* probe = eng.CreateObject("p")->AddComponent<Probe>(&out);
  loop.Run(c.frames);
  EXPECT_EQ(probe->fixedSteps, c.expectedSteps);
  EXPECT_EQ(probe->updates, c.frames);
  // Compared in whole nanoseconds, so no floating-point tolerance is needed.
  EXPECT_EQ(eng.clock().fixedTimeNs, c.expectedSteps * eng.clock().fixedDeltaNs);
  EXPECT_LE(eng.clock().fixedTimeNs, eng.clock().timeNs);
  // What is left over must be shorter than one step, or a step that was due has not run.
  EXPECT_LT(eng.clock().timeNs - eng.clock().fixedTimeNs, eng.clock().fixedDeltaNs);
}

// The 60 fps row is sensitive to rounding: 60 frames of 16666667 ns reach one second and give 50
// steps, while 16666666 ns would fall 40 ns short and give 49. In the last row two clamped frames
// make 0.666 s, which holds 33 whole steps.
INSTANTIATE_TEST_SUITE_P(FrameTimes, AccumulatorTest,
                         testing::Values(AccumulatorCase{0.02, 50, 50},     // equal to the step
                                         AccumulatorCase{0.01, 50, 25},     // half: every other frame
                                         AccumulatorCase{0.005, 40, 10},    // a quarter
                                         AccumulatorCase{1.0 / 60, 60, 50}, // 60 fps: 1 s of physics
                                         AccumulatorCase{0.05, 10, 25},     // 2.5 steps a frame
                                         AccumulatorCase{0.1, 3, 15},       // five per frame
                                         AccumulatorCase{1.0, 2, 33}));     // clamped to 0.333 s a frame

TEST(LoopTest, LongFrameRunsSeveralStepsInOneFrame) {
  std::vector<std::string> out;
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = 0.05});
  eng.CreateObject("p")->AddComponent<Probe>(&out);
  // The first frame of 0.05 s fits two steps and carries 0.01 s over. With the second frame's 0.05
  // s that makes 0.06 s, hence three steps.
  loop.Run(2);
  EXPECT_THAT(out, testing::ElementsAre("fixed f=1 t=0.020000 dt=0.020000", "fixed f=1 t=0.040000 dt=0.020000",
                                        "update f=1 t=0.050000 dt=0.050000 ut=0.050000",
                                        "fixed f=2 t=0.060000 dt=0.020000", "fixed f=2 t=0.080000 dt=0.020000",
                                        "fixed f=2 t=0.100000 dt=0.020000",
                                        "update f=2 t=0.100000 dt=0.050000 ut=0.100000"));
}

TEST(LoopTest, TimeScaleScalesTimeButNotUnscaledTime) {
  std::vector<std::string> out;
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = 0.1});
  auto* probe = eng.CreateObject("p")->AddComponent<Probe>(&out);
  Time::SetTimeScale(0.5f);
  // Four frames of 0.1 s at half speed advance the game by 0.2 s, which is 10 physics steps, while
  // unscaled time reaches 0.4 s.
  loop.Run(4);
  EXPECT_FLOAT_EQ(Time::time(), 0.2f);
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.4f);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.05f);
  EXPECT_EQ(probe->fixedSteps, 10);
  // At scale 0 no time accumulates for physics, but Update and the frame counter go on: 4 + 3 = 7.
  Time::SetTimeScale(0);
  loop.Run(3);
  EXPECT_EQ(probe->fixedSteps, 10);
  EXPECT_EQ(probe->updates, 7);
  EXPECT_EQ(Time::frameCount(), 7);
}

TEST(LoopTest, LogLinesCarryTheFrameNumber) {
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = 0.02});
  loop.Run(3);
  // Capturing begins after the run, so the text holds this one line. The frame number stays at 3
  // once Run has returned.
  testing::internal::CaptureStderr();
  engine::Log::Info("hello");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "[info #3] hello\n");
}

TEST(LoopTest, RealTimeModePacesToTheTargetFrameRate) {
  Engine eng;
  // A fixedStepSeconds of 0 makes the loop follow the real clock, and only then does the target
  // rate matter for the pacing tested here.
  Loop loop(eng, {.fixedStepSeconds = 0, .targetFrameRate = 100});
  auto start = std::chrono::steady_clock::now();
  loop.Run(5);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Five frames at 100 a second should take about 50 ms; the bound leaves 5 ms of slack. There is
  // no upper bound, since a busy machine may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(45));
  EXPECT_GT(Time::time(), 0.f);
  EXPECT_EQ(Time::frameCount(), 5);
}

TEST(LoopTest, QuitRequestedInsideAFrameEndsTheRunAfterIt) {
  Journal journal;
  Engine eng;
  Loop loop(eng, {.fixedStepSeconds = 0.02});
  auto* r = eng.CreateObject("q")->AddComponent<gorse::test::Recorder>(&journal);
  // Hides the frame hooks from the journal, yet the Update callback below still runs.
  r->recordFrames = false;
  r->on["Update"] = [&] {
    if (Time::frameCount() == 4) loop.RequestQuit();
  };
  // The quit comes in the middle of frame 4. That frame is finished and counted, and the other 96
  // are dropped.
  EXPECT_EQ(loop.Run(100), 4);
  EXPECT_THAT(journal, testing::ElementsAre("q.Awake", "q.OnEnable", "q.Start", "q.Quit", "q.OnDisable", "q.OnDestroy"));
}

}  // namespace

namespace {

TEST(LoopTest, ApplicationQuitFromContentEndsTheRun) {
  gorse::test::Journal journal;
  engine::Engine eng;
  engine::Loop loop(eng, {.fixedStepSeconds = 0.02, .targetFrameRate = 30});
  EXPECT_TRUE(engine::Application::isPlaying());
  EXPECT_EQ(engine::Application::targetFrameRate(), 30);
  // The static call has to reach the loop that is running, and the next line reads the new rate
  // back from that loop.
  engine::Application::SetTargetFrameRate(60);
  EXPECT_EQ(loop.targetFrameRate(), 60);
  auto* r = eng.CreateObject("q")->AddComponent<gorse::test::Recorder>(&journal);
  r->on["Update"] = [] {
    if (engine::Time::frameCount() == 3) engine::Application::Quit();
  };
  // Run has no frame limit here, so the Quit call in frame 3 is what ends it.
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_TRUE(loop.isShutDown());
}

}  // namespace
