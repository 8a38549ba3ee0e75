// Chains of routines (a routine awaiting a child that awaits its own child): results handed up
// through callbacks, each level resumed exactly once, and stopping a chain at any level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Time.h"

namespace {

using namespace engine;
using testing::ElementsAre;

struct Guard {
  std::vector<std::string>* log;
  std::string name;
  ~Guard() { log->push_back(name + " released"); }
};

class RoutineChainTest : public testing::Test {
 protected:
  RoutineChainTest() { Log::SetConsoleOutput(false); }
  ~RoutineChainTest() override { Log::SetConsoleOutput(true); }

  std::string Mark(std::string_view what) { return fmt::format("{}@{}", what, Time::frameCount()); }

  // The innermost level: waits for the operation, then reports whether it succeeded.
  Routine Query(AsyncOperationPtr op, std::function<void(bool)> done) {
    co_await WaitFor(op);
    log.push_back(Mark("query"));
    done(op->succeeded());
  }
  // The middle level: asks the query, then hands its own result up.
  Routine Fetch(AsyncOperationPtr op, std::function<void(bool)> result) {
    bool answered = false;
    auto onAnswer = [&answered](bool ok) { answered = ok; };
    co_await Query(std::move(op), onAnswer);
    log.push_back(Mark("fetch"));
    result(answered);
  }

  // A chain to stop: each level holds a guard that logs its release, and logs a line of its own
  // only if it is ever resumed after its child.
  Routine Inner() {
    Guard g{&log, "inner"};
    co_await WaitFrames(100);
    log.push_back("inner went on");
  }
  // thenWait: one frame more after the child, so a resumed middle level would still be running.
  Routine Middle(bool thenWait) {
    Guard g{&log, "middle"};
    co_await Inner();
    log.push_back("middle went on");
    if (thenWait) co_await NextFrame();
  }

  std::vector<std::string> log;
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.02}};
};

struct ChainCase {
  const char* name;
  bool doneBeforeStart;  // the innermost wait is over before anyone suspends
  std::string error;     // how the operation ends ("" succeeds)
  std::vector<std::string> expected;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainResults : public RoutineChainTest, public testing::WithParamInterface<ChainCase> {};

// The shape of a start-up check: the top level keeps its result in a shared flag that a callback
// two levels down sets. When the chain ends, the flag holds the answer, the top level has been
// resumed once, and only the top level still owns the flag (the callbacks' copies are gone,
// released exactly once each).
TEST_P(ChainResults, TheResultReachesTheTopAndEachLevelResumesOnce) {
  const ChainCase& c = GetParam();
  auto op = std::make_shared<AsyncOperation>();
  if (c.doneBeforeStart) op->Complete(c.error);
  int topResumes = 0;
  long owners = 0;
  auto top = [&]() -> Routine {
    auto ok = std::make_shared<bool>(true);
    // A named callback: the routine call below takes a copy.
    auto setOk = [ok](bool success) { *ok = success; };
    co_await Fetch(op, setOk);
    ++topResumes;
    owners = ok.use_count();
    log.push_back(Mark(*ok ? "top ok" : "top failed"));
  };
  loop.RunFrame();
  uint64_t id = eng.routines().Start(top());
  if (!c.doneBeforeStart) {
    loop.Run(2);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(eng.routines().IsRunning(id));
    op->Complete(c.error);
  }
  loop.Run(3);
  EXPECT_EQ(log, c.expected);
  EXPECT_EQ(topResumes, 1);
  EXPECT_EQ(owners, 2) << "the top level's flag and its named callback, nothing else";
  EXPECT_FALSE(eng.routines().IsRunning(id));
  EXPECT_EQ(eng.routines().count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Routines, ChainResults,
    testing::Values(ChainCase{"AllAtOnce", true, "", {"query@1", "fetch@1", "top ok@1"}},
                    ChainCase{"FailedAtOnce", true, "unreachable", {"query@1", "fetch@1", "top failed@1"}},
                    ChainCase{"Later", false, "", {"query@4", "fetch@4", "top ok@4"}},
                    ChainCase{"FailedLater", false, "unreachable", {"query@4", "fetch@4", "top failed@4"}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Stopping the top of a chain (its owner went away) ends every level; no level runs another
// line of its own, and no level is resumed while its child is being stopped.
TEST_F(RoutineChainTest, StoppingTheTopEndsTheWholeChainWithoutResumingAnyLevel) {
  SceneObject* owner = eng.CreateObject("Checker");
  auto top = [&]() -> Routine {
    Guard g{&log, "top"};
    co_await Middle(true);
    log.push_back("top went on");
  };
  eng.routines().Start(top(), owner);
  loop.Run(2);
  EXPECT_EQ(eng.routines().count(), 3u);
  eng.Destroy(owner);
  loop.Run(2);
  EXPECT_THAT(log, ElementsAre("inner released", "middle released", "top released"));
  EXPECT_EQ(eng.routines().count(), 0u);
}

// Stopping a level in the middle ends it and what it waits for; the level above goes on (as
// after a child that ended), in the same frame.
TEST_F(RoutineChainTest, StoppingTheMiddleEndsItAndItsChildAndTheTopGoesOn) {
  auto top = [&]() -> Routine {
    co_await Middle(false);
    log.push_back(Mark("top went on"));
  };
  // The middle level is the second routine started; its id is the top's plus one.
  uint64_t topId = eng.routines().Start(top());
  uint64_t middleId = topId + 1;
  ASSERT_TRUE(eng.routines().IsRunning(middleId));
  loop.Run(2);
  eng.routines().Stop(middleId);
  EXPECT_THAT(log, ElementsAre("inner released", "middle released", "top went on@2"));
  EXPECT_EQ(eng.routines().count(), 0u);
}

}  // namespace
