// Callback timing: delays in frames, order within a thread, worker threads by name running at
// once within a tick, the idle tick, limits, and shutdown dropping what is pending.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/services/CallbackScheduler.h"

namespace {

using services::CallbackScheduler;

std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(CallbackSchedulerTest, DelaysCountTicksAndOneThreadKeepsPostOrder) {
  CallbackScheduler s;
  std::mutex m;
  std::vector<std::string> ran;
  auto note = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(m);
      ran.push_back(what + "@" + std::to_string(s.frame()));
    };
  };
  s.Post({2, "sdk"}, note("b"), "b");
  s.Post({0, "main"}, note("a"), "a");
  s.Post({2, "sdk"}, note("c"), "c");
  s.Post({2, "main"}, note("m"), "m");
  s.Tick();
  EXPECT_EQ(ran, (std::vector<std::string>{"a@1"}));
  s.Tick();
  EXPECT_EQ(ran.size(), 1u);
  s.Tick();
  // Main-thread callbacks of a tick first, then the workers' batches, each in post order.
  EXPECT_EQ(ran, (std::vector<std::string>{"a@1", "m@3", "b@3", "c@3"}));
  EXPECT_EQ(s.pending(), 0u);
}

TEST(CallbackSchedulerTest, CallbacksRunOnTheirNamedThreadsAtOnceAndTheTickWaitsForAll) {
  CallbackScheduler s;
  constexpr int kThreads = 8;
  std::atomic<int> arrived{0};
  std::mutex m;
  std::vector<std::string> names;
  for (int t = 0; t < kThreads; ++t)
    s.Post({0, "w" + std::to_string(t)}, [&] {
      // Every worker waits for all the others: only threads that really overlap get past this.
      arrived.fetch_add(1);
      for (int spin = 0; arrived.load() < kThreads && spin < 200000; ++spin) std::this_thread::yield();
      std::lock_guard lock(m);
      names.push_back(ThreadName());
    }, "overlap");
  s.Tick();
  EXPECT_EQ(arrived.load(), kThreads);
  ASSERT_EQ(names.size(), static_cast<size_t>(kThreads));  // all done when Tick returned
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.front(), "sdk:w0");
  EXPECT_EQ(s.threadNames().size(), static_cast<size_t>(kThreads));
}

TEST(CallbackSchedulerTest, ACallbackPostingZeroDelayRunsAtTheNextTickNotThisOne) {
  CallbackScheduler s;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    s.Post({0, "main"}, again, "again");
  };
  s.Post({0, "main"}, again, "again");
  s.Tick();
  EXPECT_EQ(runs, 1);
  s.Tick();
  EXPECT_EQ(runs, 2);
  s.Shutdown();
}

TEST(CallbackSchedulerTest, LimitsAndShutdownDropWithALogLine) {
  std::vector<std::string> lines;
  engine::ScopedLogListener listen([&](const engine::LogMessage& msg) { lines.emplace_back(msg.text); });
  CallbackScheduler s;
  for (size_t t = 0; t < CallbackScheduler::kMaxThreads; ++t) ASSERT_TRUE(s.Post({0, "t" + std::to_string(t)}, [] {}, "x"));
  EXPECT_FALSE(s.Post({0, "one-too-many"}, [] {}, "x"));
  s.Post({5, "main"}, [] { FAIL() << "ran after shutdown"; }, "late");
  s.Tick();
  s.Post({0, "main"}, [] { throw std::runtime_error("boom"); }, "thrower");
  s.Tick();  // a throwing callback is logged, the scheduler goes on
  s.Shutdown();
  EXPECT_FALSE(s.Post({0, "main"}, [] {}, "after"));
  s.Tick();
  auto has = [&](std::string_view f) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(f) != std::string::npos; });
  };
  EXPECT_TRUE(has("more than 16 SDK threads"));
  EXPECT_TRUE(has("thrower on thread main raised: boom"));
  EXPECT_TRUE(has("1 scheduled callback(s) not run at shutdown"));
  EXPECT_TRUE(has("after arrived after shutdown"));
  s.Restart();
  int ran = 0;
  s.Post({0, "main"}, [&] { ++ran; }, "again");
  EXPECT_EQ(s.RunUntilIdle(), 1);
  EXPECT_EQ(ran, 1);
}

}  // namespace
