// The records' hand-off queue: order, wrap-around, overflow past the ring without loss, the
// overflow cap, and many producers against one consumer with every record taken exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/RecordQueue.h"

namespace {

using Tandem::RecordQueue;

struct Rec {
  int producer = 0;
  int seq = 0;
};

std::shared_ptr<Rec> Make(int p, int s) { return std::make_shared<Rec>(Rec{p, s}); }

TEST(RecordQueueTest, OneProducerKeepsOrderAcrossWrapAndOverflow) {
  RecordQueue<Rec> q("test", 8);
  EXPECT_EQ(q.capacity(), 8u);
  EXPECT_TRUE(q.IsEmpty());
  int next = 0, taken = 0;
  std::shared_ptr<Rec> r;
  // Rounds of 3, 20 (past the ring into the overflow list), 5: the order never changes.
  for (int round : {3, 20, 5, 8, 1}) {
    for (int i = 0; i < round; ++i) ASSERT_TRUE(q.Enqueue(Make(0, next++)));
    EXPECT_FALSE(q.IsEmpty());
    // Half now, the rest interleaved with the next round's pushes.
    for (int i = 0; i < round / 2; ++i) {
      ASSERT_TRUE(q.TryDequeue(r));
      EXPECT_EQ(r->seq, taken++);
    }
  }
  while (q.TryDequeue(r)) EXPECT_EQ(r->seq, taken++);
  EXPECT_EQ(taken, next);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.TryDequeue(r));
}

TEST(RecordQueueTest, TheOverflowCapDropsAndCounts) {
  RecordQueue<Rec> q("test", 2);
  size_t limit = 2 + RecordQueue<Rec>::kOverflowLimit;
  for (size_t i = 0; i < limit; ++i) ASSERT_TRUE(q.Enqueue(Make(0, static_cast<int>(i))));
  EXPECT_FALSE(q.Enqueue(Make(0, -1)));
  EXPECT_EQ(q.dropped(), 1u);
  std::shared_ptr<Rec> r;
  size_t n = 0;
  while (q.TryDequeue(r)) ASSERT_EQ(r->seq, static_cast<int>(n++));
  EXPECT_EQ(n, limit);
}

TEST(RecordQueueTest, EightProducersOneConsumerEveryRecordOnceInProducerOrder) {
  constexpr int kProducers = 8, kEach = 5000;
  RecordQueue<Rec> q("test", 64);  // small: producers hit the overflow path too
  std::atomic<int> ready{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      ready.fetch_add(1);
      while (ready.load() < kProducers) std::this_thread::yield();
      for (int s = 0; s < kEach; ++s) q.Enqueue(Make(p, s));
    });
  std::vector<int> nextOf(kProducers, 0);
  int total = 0;
  std::shared_ptr<Rec> r;
  while (total < kProducers * kEach) {
    if (!q.TryDequeue(r)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(r->seq, nextOf[r->producer]) << "producer " << r->producer;
    ++nextOf[r->producer];
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_FALSE(q.TryDequeue(r));
  EXPECT_EQ(q.dropped(), 0u);
}

}  // namespace
