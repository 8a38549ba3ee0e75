// Widget events: order, a throwing listener, and listeners added or removed while the event
// fires (nested firings included) taking effect from the next firing on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/ui/Signal.h"

namespace {

using engine::Signal;
using testing::ElementsAre;

// Listeners append their name and the fired value to log, so one list such as "a1", "c1" shows who
// ran, in which order and in which firing. GoogleTest builds a new fixture for each test, so log
// and changed start empty. Console output is off while a fixture lives, and the destructor turns
// it back on for whatever runs next.
class SignalTest : public testing::Test {
 protected:
  SignalTest() { engine::Log::SetConsoleOutput(false); }
  ~SignalTest() override { engine::Log::SetConsoleOutput(true); }
  std::vector<std::string> log;
  Signal<int> changed;
};

TEST_F(SignalTest, ListenersRunInOrderAndOneThatThrowsDoesNotStopTheOthers) {
  changed.Add([&](int v) { log.push_back("a" + std::to_string(v)); });
  changed.Add([](int) { throw std::runtime_error("broken"); });
  changed.Add([&](int v) { log.push_back("c" + std::to_string(v)); });
  // An empty listener gets 0 for an id and is not stored: the size below is 3, with the throwing
  // listener still among them.
  EXPECT_EQ(changed.Add({}), 0);
  changed.Invoke("Slider", 1);
  EXPECT_THAT(log, ElementsAre("a1", "c1"));
  EXPECT_EQ(changed.size(), 3u);
}

TEST_F(SignalTest, ChangesWhileFiringTakeEffectNextTime) {
  // Captured by reference because the first listener must be added before the second one has an
  // id. It is filled in before the first Invoke.
  int second = 0;
  int added = 0;
  changed.Add([&](int v) {
    log.push_back("first" + std::to_string(v));
    if (v == 1) {
      changed.Remove(second);  // still runs in this firing
      added = changed.Add([&](int w) { log.push_back("added" + std::to_string(w)); });
    }
  });
  second = changed.Add([&](int v) { log.push_back("second" + std::to_string(v)); });
  changed.Invoke("Slider", 1);
  EXPECT_THAT(log, ElementsAre("first1", "second1"));
  log.clear();
  changed.Invoke("Slider", 2);
  EXPECT_THAT(log, ElementsAre("first2", "added2"));
  // What remains is "first" and "added". The second firing passes 2, so the v == 1 branch does not
  // add another.
  EXPECT_EQ(changed.size(), 2u);
  EXPECT_FALSE(changed.Remove(second)) << "gone already";
  EXPECT_TRUE(changed.Remove(added));
}

TEST_F(SignalTest, ANestedFiringSeesTheRemovalsMadeBeforeItAndTheOuterFiringGoesOn) {
  int victim = 0;
  changed.Add([&](int v) {
    log.push_back("outer" + std::to_string(v));
    if (v == 1) {
      changed.Remove(victim);
      // The nested firing passes 2, which fails both v == 1 tests, so it neither fires again nor
      // clears the signal.
      changed.Invoke("Slider", 2);  // begins after the removal: skips the victim
    }
  });
  victim = changed.Add([&](int v) { log.push_back("victim" + std::to_string(v)); });
  changed.Add([&](int v) {
    log.push_back("last" + std::to_string(v));
    if (v == 1) changed.Clear();
  });
  changed.Invoke("Slider", 1);
  // The outer firing began before the removal and the clear: it still calls everyone.
  EXPECT_THAT(log, ElementsAre("outer1", "outer2", "last2", "victim1", "last1"));
  EXPECT_EQ(changed.size(), 0u);
  log.clear();
  changed.Invoke("Slider", 3);
  EXPECT_TRUE(log.empty());
}

TEST_F(SignalTest, ACopyHasTheListenersInPlace) {
  int removed = changed.Add([&](int) { log.push_back("removed"); });
  changed.Add([&](int v) { log.push_back("kept" + std::to_string(v)); });
  changed.Remove(removed);
  // The copy is made after the removal, so it must carry over only the listener that is left. The
  // assignment below checks the same for operator=.
  Signal<int> copy(changed);
  copy.Invoke("Slider", 5);
  EXPECT_THAT(log, ElementsAre("kept5"));
  Signal<int> assigned;
  assigned = copy;
  EXPECT_EQ(assigned.size(), 1u);
}

}  // namespace
