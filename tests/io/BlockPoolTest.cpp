// The shared block pool: blocks come back for reuse up to the cap, the rest are freed, and threads
// may take and give concurrently.
#include "platform/io/BlockPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// A size of its own so that no other user of the pool shares the list with this test.
using TestPool = io::BlockPool<4000 + 8, 4>;

TEST(BlockPoolTest, KeepsAtMostItsCapAndReusesWhatItKept) {
  TestPool& pool = TestPool::Instance();
  std::vector<void*> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(pool.Take());
  const std::set<void*> given(taken.begin(), taken.end());
  EXPECT_EQ(given.size(), 6u);
  for (void* p : taken) pool.Give(p);
  std::vector<void*> again;
  for (int i = 0; i < 6; ++i) again.push_back(pool.Take());
  int reused = 0;
  for (void* p : again) reused += given.count(p) ? 1 : 0;
  // Without the pool (sanitizer builds) every block is fresh; with it, the 4 kept come back first
  // and the other blocks are new allocations (the allocator may of course hand a freed one back).
  if (io::kPoolBlocks) {
    EXPECT_GE(reused, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(given.count(again[static_cast<size_t>(i)])) << i;
  }
  for (void* p : again) pool.Give(p);
}

TEST(BlockPoolTest, SharedObjectsFromThePoolLiveAndDieNormally) {
  struct Big {
    explicit Big(int v) : value(v) {}
    ~Big() { ++*destroyed; }
    int value;
    char payload[2000] = {};
    std::shared_ptr<int> destroyed = std::make_shared<int>(0);
  };
  auto count = std::make_shared<int>(0);
  std::weak_ptr<Big> weak;
  {
    auto big = std::allocate_shared<Big>(io::PoolAllocator<Big, 2>{}, 7);
    big->destroyed = count;
    weak = big;
    EXPECT_EQ(big->value, 7);
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(*count, 1);
}

TEST(BlockPoolTest, ThreadsTakeAndGiveConcurrently) {
  using Pool = io::BlockPool<3000 + 8, 8>;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        auto* p = static_cast<unsigned char*>(Pool::Instance().Take());
        p[0] = static_cast<unsigned char>(t);
        p[3000 + 7] = static_cast<unsigned char>(i);
        EXPECT_EQ(p[0], static_cast<unsigned char>(t));
        Pool::Instance().Give(p);
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
