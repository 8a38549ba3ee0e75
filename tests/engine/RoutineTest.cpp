// Routines resume on the right frame and time; worker posts run on the main thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Time.h"

namespace {

using namespace engine;
using testing::ElementsAre;

// Drives coroutines through an engine and a fixed-step loop, and checks the frame in which their
// steps run. A test starts a routine, which runs at once to its first suspension, then advances
// the loop; the routine appends name@frame marks to a shared log that the test compares in order.
// The last tests post work from other threads to the main-thread queue, which a frame drains, and
// await background jobs whose completion comes through that same queue. Expected frame numbers
// count from the fixture's start, so an extra RunFrame before Start shifts them.
class RoutineTest : public testing::Test {
 protected:
  // The console switch is static, not part of one engine, so the destructor has to turn it back on
  // for tests that run later in the process.
  RoutineTest() { Log::SetConsoleOutput(false); }
  ~RoutineTest() override { Log::SetConsoleOutput(true); }

  // The frame number is read when the mark is made, so an entry proves in which frame the routine
  // got that far, not when the test looked.
  std::string Mark(std::string_view what) { return fmt::format("{}@{}", what, Time::frameCount()); }

  // Declared first so that it is destroyed last: a routine still suspended when the engine goes
  // away may hold locals whose destructors write here.
  std::vector<std::string> log;
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.02}};
};

TEST_F(RoutineTest, RunsToFirstSuspensionAtStartThenOnePerFrame) {
  // The lambda stays in a named variable because a coroutine reaches its captures through the
  // closure object; called as a temporary, it would read a dead closure after the first resume.
  auto r = [&]() -> Routine {
    log.push_back(Mark("a"));
    co_await NextFrame();
    log.push_back(Mark("b"));
    co_await NextFrame();
    log.push_back(Mark("c"));
    // Suspended in frame 4, so three frames on is frame 7.
    co_await WaitFrames(3);
    log.push_back(Mark("d"));
  };
  loop.Run(2);
  uint64_t id = eng.routines().Start(r());
  // Checked before another frame runs: "a" is logged inside Start itself, while the count still
  // stands at 2.
  EXPECT_THAT(log, ElementsAre("a@2"));
  loop.Run(10);
  EXPECT_THAT(log, ElementsAre("a@2", "b@3", "c@4", "d@7"));
  EXPECT_FALSE(eng.routines().IsRunning(id));
  EXPECT_EQ(eng.routines().count(), 0u);
}

TEST_F(RoutineTest, WaitSecondsUsesScaledTimeAndRealtimeUnscaled) {
  auto scaled = [&]() -> Routine {
    co_await WaitSeconds(0.1);
    log.push_back(Mark("scaled"));
  };
  auto unscaled = [&]() -> Routine {
    co_await WaitSecondsRealtime(0.1);
    log.push_back(Mark("unscaled"));
  };
  // Set before either Start, so the scaled wait passes at half speed from its beginning: 0.02 s
  // frames add 0.01 s each.
  Time::SetTimeScale(0.5f);
  eng.routines().Start(scaled());
  eng.routines().Start(unscaled());
  loop.Run(12);
  // 0.02 s frames: 0.1 s unscaled after 5 frames, 0.1 s of half-speed time after 10.
  EXPECT_THAT(log, ElementsAre("unscaled@5", "scaled@10"));
}

// A huge wait (1e308 s from a settings file) is "never", not a wrap into the past.
TEST_F(RoutineTest, HugeWaitsSaturateInsteadOfWrapping) {
  // 1e308 s lies far outside int64, where a plain cast from double is undefined. The 1.5 s case
  // below shows the unit, nanoseconds.
  EXPECT_EQ(TimeState::FromSeconds(1e308), INT64_MAX);
  EXPECT_EQ(TimeState::FromSeconds(-1e308), INT64_MIN);
  // NaN compares false with both limits, so range checks alone would let it through to the cast;
  // it has to come out as 0, no wait.
  EXPECT_EQ(TimeState::FromSeconds(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(TimeState::FromSeconds(1.5), 1'500'000'000);
  // One below the maximum plus 5 would pass it by 4; the sum must stop at the limit.
  EXPECT_EQ(TimeState::AddSaturated(INT64_MAX - 1, 5), INT64_MAX);
  EXPECT_EQ(TimeState::AddSaturated(INT64_MIN + 1, -5), INT64_MIN);
  auto forever = [&]() -> Routine {
    // The wake time is the current time plus a saturated wait, so both conversion and addition
    // must hold for the routine to stay asleep.
    co_await WaitSeconds(1e308);
    log.push_back(Mark("woke"));
  };
  eng.routines().Start(forever());
  loop.Run(5);
  EXPECT_TRUE(log.empty());
}

TEST_F(RoutineTest, WaitForOperationResumesInTheFrameItCompletes) {
  auto op = std::make_shared<AsyncOperation>();
  auto r = [&]() -> Routine {
    co_await WaitFor(op);
    log.push_back(Mark(op->succeeded() ? "done" : "failed"));
  };
  eng.routines().Start(r());
  loop.Run(3);
  EXPECT_TRUE(log.empty());
  // Completed between frames 3 and 4, with no frame running, so the routine wakes in frame 4.
  op->Complete();
  loop.RunFrame();
  EXPECT_THAT(log, ElementsAre("done@4"));
}

TEST_F(RoutineTest, WaitForSceneLoad) {
  eng.scenes().RegisterScene("Level", [](Scene&) {});
  auto r = [&]() -> Routine {
    // Start runs this line between frames 1 and 2. The load is applied when frame 2 begins, and
    // the routine wakes in that same frame with the new scene already active.
    auto op = eng.scenes().LoadScene("Level");
    co_await WaitFor(op);
    log.push_back(Mark(eng.scenes().activeScene()->name()));
  };
  loop.RunFrame();
  eng.routines().Start(r());
  loop.Run(3);
  EXPECT_THAT(log, ElementsAre("Level@2"));
}

TEST_F(RoutineTest, ChildRoutineRunsToEndAndItsErrorReachesTheParent) {
  auto child = [&](int n) -> Routine {
    for (int i = 0; i < n; ++i) co_await NextFrame();
    log.push_back(Mark("child"));
    // Thrown only after the mark is logged, so the log shows the child reached its end before the
    // parent's catch ran.
    if (n == 2) throw std::runtime_error("child failed");
  };
  auto parent = [&]() -> Routine {
    co_await child(0);  // ends without suspending
    log.push_back(Mark("after0"));
    // A parent resumes in the frame its child ends, with no frame lost between levels: child(1)
    // ends in frame 1, child(2) starts there and ends in frame 3.
    co_await child(1);
    log.push_back(Mark("after1"));
    try {
      co_await child(2);
    } catch (const std::exception& e) {
      log.push_back(Mark(e.what()));
    }
  };
  eng.routines().Start(parent());
  loop.Run(5);
  EXPECT_THAT(log, ElementsAre("child@0", "after0@0", "child@1", "after1@1", "child@3", "child failed@3"));
}

TEST_F(RoutineTest, UncaughtErrorIsLoggedAndOthersContinue) {
  std::vector<std::string> errors;
  ScopedLogListener listen([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.emplace_back(m.text);
  });
  SceneObject* owner = eng.CreateObject("Spinner");
  auto bad = [&]() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("broken routine");
  };
  auto good = [&]() -> Routine {
    co_await WaitFrames(2);
    log.push_back(Mark("good"));
  };
  // The owner's name appears in the logged error. The routine fails in frame 1, one frame before
  // the other one wakes, so "good@2" proves the failure did not spread.
  eng.routines().Start(bad(), owner);
  eng.routines().Start(good());
  loop.Run(3);
  EXPECT_THAT(log, ElementsAre("good@2"));
  EXPECT_THAT(errors, ElementsAre("Routine of Spinner failed: broken routine"));
}

TEST_F(RoutineTest, OwnerDestroyedOrInactiveStopsTheRoutineAndRunsDestructors) {
  struct Guard {
    std::vector<std::string>* log;
    ~Guard() { log->push_back("guard released"); }
  };
  SceneObject* a = eng.CreateObject("a");
  SceneObject* b = eng.CreateObject("b");
  // The name is taken by value, so it is moved into the coroutine's own frame and outlives the
  // call that started it.
  auto forever = [&](std::string name) -> Routine {
    // The loop below has no exit, so this destructor can run only when the suspended coroutine is
    // destroyed.
    Guard g{&log};
    for (;;) {
      co_await NextFrame();
      log.push_back(Mark(name));
    }
  };
  eng.routines().Start(forever("a"), a);
  eng.routines().Start(forever("b"), b);
  loop.RunFrame();
  // Two different ways to lose an owner, destroyed and inactive, are tried in one frame. Neither
  // routine may log a mark for frame 2.
  eng.Destroy(a);
  b->SetActive(false);
  loop.RunFrame();
  EXPECT_THAT(log, ElementsAre("a@1", "b@1", "guard released", "guard released"));
  EXPECT_EQ(eng.routines().count(), 0u);
}

TEST_F(RoutineTest, StopFromInsideAndStopAll) {
  uint64_t self = 0;
  auto stopper = [&]() -> Routine {
    // This suspension lets Start return and fill in self; without it Stop would be called with 0.
    co_await NextFrame();
    // Stopping the routine that is running cannot destroy its frame under it, so it goes on to the
    // next co_await and ends there.
    eng.routines().Stop(self);
    log.push_back(Mark("still runs to its next suspension"));
    co_await NextFrame();
    log.push_back("never");
  };
  self = eng.routines().Start(stopper());
  auto waiter = [&]() -> Routine { co_await WaitUntil([] { return false; }); };
  eng.routines().Start(waiter());
  eng.routines().Start(waiter());
  loop.Run(3);
  EXPECT_THAT(log, ElementsAre("still runs to its next suspension@1"));
  // The two waiters are left; their condition is always false, so only StopAll can end them.
  EXPECT_EQ(eng.routines().count(), 2u);
  eng.routines().StopAll();
  EXPECT_EQ(eng.routines().count(), 0u);
}

TEST_F(RoutineTest, WorkerPostsRunOnTheMainThreadInOrder) {
  const auto mainId = std::this_thread::get_id();
  constexpr int kThreads = 4, kPerThread = 250;
  std::vector<int> seen;  // touched on the main thread only
  std::atomic<int> wrongThread{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        eng.mainThread().Post([&, t, i] {
          if (std::this_thread::get_id() != mainId) ++wrongThread;
          // Encodes thread and position in one number: thread 2, post 10 gives 2 * 250 + 10 = 510,
          // and dividing by 250 gives back the thread.
          seen.push_back(t * kPerThread + i);
        });
    });
  // Joining first means all 1000 posts are queued before the single frame that has to run them.
  for (auto& w : workers) w.join();
  loop.RunFrame();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(wrongThread.load(), 0);
  // Per thread, posting order is kept.
  for (int t = 0; t < kThreads; ++t) {
    int last = -1;
    for (int v : seen)
      if (v / kPerThread == t) {
        EXPECT_GT(v, last);
        last = v;
      }
  }
}

TEST_F(RoutineTest, RoutineAwaitsABackgroundJobAndResumesOnTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> release{false};
  std::thread::id jobThread;
  bool resumedOnMain = false;
  int value = 0;
  std::string error;
  auto r = [&]() -> Routine {
    // The job captures locals by reference, so it must finish before the test returns; the two
    // nextPost calls below see to that.
    auto job = eng.mainThread().RunInBackground([&] {
      jobThread = std::this_thread::get_id();
      while (!release.load()) std::this_thread::yield();
      return 42;
    });
    co_await WaitFor(job);
    resumedOnMain = std::this_thread::get_id() == mainId;
    value = job->value().value_or(-1);
    auto failing = eng.mainThread().RunInBackground([]() -> int { throw std::runtime_error("disk on fire"); });
    co_await WaitFor(failing);
    error = failing->error();
  };
  eng.routines().Start(r());
  loop.Run(3);
  // The job spins until release is set, so three frames pass without a result however fast the
  // worker is.
  EXPECT_EQ(value, 0);  // still waiting: the job holds
  release = true;
  // Each job's completion is one post; the frame after it arrives resumes the routine.
  auto nextPost = [&] {
    while (eng.mainThread().pending() == 0) std::this_thread::yield();
    loop.RunFrame();
  };
  nextPost();
  EXPECT_EQ(value, 42);
  // The second job is started by the routine during the frame that resumed it, so its completion
  // needs a post and a frame of its own.
  nextPost();
  EXPECT_TRUE(resumedOnMain);
  EXPECT_NE(jobThread, mainId);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "disk on fire");
}

TEST_F(RoutineTest, PostedWorkThatThrowsIsLoggedAndTheRestRuns) {
  std::vector<std::string> errors;
  ScopedLogListener listen([&](const LogMessage& m) { errors.emplace_back(m.text); });
  int ran = 0;
  // Queued before the counting post, so the count reaches 1 only if the drain carries on past the
  // exception.
  eng.mainThread().Post([] { throw std::runtime_error("bad post"); });
  eng.mainThread().Post([&] { ++ran; });
  loop.RunFrame();
  EXPECT_EQ(ran, 1);
  EXPECT_THAT(errors, ElementsAre(testing::HasSubstr("bad post")));
}

}  // namespace
