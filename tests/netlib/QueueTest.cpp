// The intrusive queues: the edge cases of each operation, and FlushQueue under concurrent producers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "netlib/DlistQueue.h"
#include "netlib/FlushQueue.h"
#include "netlib/SlistQueue.h"

using namespace Brindle::List;

namespace {

// Runs the queues over nodes the tests own, then checks both the values that come out and the
// Head, Tail and link fields left behind. The queues link nodes in place, so a node has to outlive
// its stay and its stale links matter. Single and double lists are driven on one thread and read
// back by walking Next. FlushQueue is checked through its return values, which tell a producer
// whether it must wake the consumer, and then with real threads.
struct Node {
  int value = 0;
  Node* Next = nullptr;
  Node* Prev = nullptr;
};

// The link comes from SlistLinker, and the flush queue hands back base pointers, so tests cast
// down to Msg to reach value.
struct Msg : SlistLinker {
  Msg() = default;
  explicit Msg(int v) : value(v) {}
  int value = 0;
};

// Follows Next from Head only, so a wrong Tail or Prev does not show here and needs its own check.
template <typename Q>
std::vector<int> Values(const Q& q) {
  std::vector<int> out;
  for (Node* n = q.Head; n; n = n->Next) out.push_back(n->value);
  return out;
}

// Walks a chain already taken off a queue; if a pop failed to cut its last link, the nodes behind
// it would show up as extra values.
std::vector<int> ChainValues(Node* n) {
  std::vector<int> out;
  for (; n; n = n->Next) out.push_back(n->value);
  return out;
}

// Checks the double-list invariants: Head.Prev null, Tail.Next null, Prev mirrors Next.
void ExpectConsistent(const DlistQueue<Node>& q) {
  // Both ends are null or neither is; the return below then keeps an empty queue away from the
  // dereferences.
  EXPECT_EQ(q.Head == nullptr, q.Tail == nullptr);
  if (!q.Head) return;
  EXPECT_EQ(q.Head->Prev, nullptr);
  EXPECT_EQ(q.Tail->Next, nullptr);
  Node* prev = nullptr;
  for (Node* n = q.Head; n; n = n->Next) {
    EXPECT_EQ(n->Prev, prev);
    prev = n;
  }
  // After the walk prev holds the last node reachable from Head, so a Tail left on some other node
  // is caught.
  EXPECT_EQ(prev, q.Tail);
}

}  // namespace

TEST(SlistQueueTest, PopHeadCases) {
  // Nodes are numbered in push order, so popped followed by left spells the original queue: size 3
  // and count 2 gives 0, 1 and leaves 2.
  struct Case {
    int size, count;
    std::vector<int> popped, left;
  };
  const std::vector<Case> cases = {
      {2, 5, {0, 1}, {}},         // more than there is: all of it, queue empty
      {3, 0, {0}, {1, 2}},        // 0 acts as 1
      {3, 1, {0}, {1, 2}},
      {3, 2, {0, 1}, {2}},
      {1, 1, {0}, {}},
  };
  for (const Case& c : cases) {
    // Sized once per case, because the queue keeps the addresses of these elements and a growing
    // vector would move them.
    std::vector<Node> nodes(static_cast<size_t>(c.size));
    SlistQueue<Node> q;
    for (int i = 0; i < c.size; ++i) {
      nodes[i].value = i;
      q.PushTail(&nodes[i]);
    }
    Node* popped = q.PopHead(c.count);
    EXPECT_EQ(ChainValues(popped), c.popped) << c.size << "/" << c.count;
    EXPECT_EQ(Values(q), c.left);
    EXPECT_EQ(q.IsEmpty(), c.left.empty());
    if (c.left.empty()) {
      EXPECT_EQ(q.Head, nullptr);
      // Values never looks at Tail, so one still naming a popped node would pass unnoticed without
      // this.
      EXPECT_EQ(q.Tail, nullptr);
    } else {
      EXPECT_EQ(q.Tail->Next, nullptr);
    }
  }
}

TEST(SlistQueueTest, PushChainsAtBothEndsAndFlush) {
  Node n[5];
  for (int i = 0; i < 5; ++i) n[i].value = i;
  SlistQueue<Node> q;
  // The two-argument push takes the first and last node of a chain whose inner link the caller has
  // already set.
  n[1].Next = &n[2];
  q.PushTail(&n[1], &n[2]);
  n[3].Next = &n[0];  // stale link that PushTail must cut
  q.PushTail(&n[3]);
  EXPECT_EQ(n[3].Next, nullptr);
  q.PushHead(&n[0]);
  q.PushTail(&n[4]);
  EXPECT_EQ(Values(q), (std::vector<int>{0, 1, 2, 3, 4}));
  // Flush returns the first node with the links intact, so the whole content can still be walked
  // after the queue is empty.
  Node* all = q.Flush();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Tail, nullptr);
  EXPECT_EQ(ChainValues(all), (std::vector<int>{0, 1, 2, 3, 4}));
  // PushHead onto an empty queue sets Tail too.
  q.PushHead(&n[2], &n[2]);
  EXPECT_EQ(q.Tail, &n[2]);
}

TEST(DlistQueueTest, ChainAndDechainCases) {
  Node n[6];
  for (int i = 0; i < 6; ++i) n[i].value = i;
  DlistQueue<Node> q;
  q.PushTail(&n[1]);
  q.PushHead(&n[0]);
  q.PushTail(&n[3]);
  // The arguments are the first and last node of the chain, then the node already in the queue;
  // here the chain is one node.
  q.ChainBefore(&n[2], &n[2], &n[3]);
  n[4].Next = &n[5];  // a chain's inner links, both ways, are the caller's
  n[5].Prev = &n[4];
  // n[3] is the tail at this point, so the insert also has to move Tail to n[5].
  q.ChainAfter(&n[4], &n[5], &n[3]);
  EXPECT_EQ(Values(q), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ExpectConsistent(q);

  // Nodes 1 and 4 must be joined in both directions, and the removed run must lose its outward
  // links.
  q.Dechain(&n[2], &n[3]);  // middle run
  EXPECT_EQ(Values(q), (std::vector<int>{0, 1, 4, 5}));
  EXPECT_EQ(n[2].Prev, nullptr);
  EXPECT_EQ(n[3].Next, nullptr);
  ExpectConsistent(q);
  q.Dechain(&n[0]);  // head
  q.Dechain(&n[5]);  // tail
  EXPECT_EQ(Values(q), (std::vector<int>{1, 4}));
  ExpectConsistent(q);
  q.ChainAfter(&n[0], &n[0], nullptr);  // null exist: at the head
  q.ChainBefore(&n[5], &n[5], nullptr);  // null exist: at the tail
  EXPECT_EQ(Values(q), (std::vector<int>{0, 1, 4, 5}));
  ExpectConsistent(q);
}

TEST(DlistQueueTest, DechainOnlyElementLeavesEverythingNull) {
  Node a;
  DlistQueue<Node> q;
  q.PushTail(&a);
  // The only element is head and tail at once, so one call has to clear both ends.
  q.Dechain(&a);
  EXPECT_EQ(q.Head, nullptr);
  EXPECT_EQ(q.Tail, nullptr);
  EXPECT_EQ(a.Next, nullptr);
  EXPECT_EQ(a.Prev, nullptr);
}

TEST(DlistQueueTest, PopHeadAndTailCases) {
  // Each case starts from 0, 1, 2, 3. A count of 9 takes all four and 0 acts as 1; PopTail(2)
  // returns 2, 3 in queue order, not reversed.
  struct Case {
    bool fromTail;
    int count;
    std::vector<int> popped, left;
  };
  const std::vector<Case> cases = {
      {false, 2, {0, 1}, {2, 3}}, {false, 9, {0, 1, 2, 3}, {}}, {false, 0, {0}, {1, 2, 3}},
      {true, 2, {2, 3}, {0, 1}},  {true, 9, {0, 1, 2, 3}, {}},  {true, 0, {3}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    Node n[4];
    DlistQueue<Node> q;
    for (int i = 0; i < 4; ++i) {
      n[i].value = i;
      q.PushTail(&n[i]);
    }
    Node* popped = c.fromTail ? q.PopTail(c.count) : q.PopHead(c.count);
    // After a partial PopTail the first popped node used to point back at a node still queued, so
    // that link must be cut.
    EXPECT_EQ(popped->Prev, nullptr);
    EXPECT_EQ(ChainValues(popped), c.popped) << c.fromTail << "/" << c.count;
    EXPECT_EQ(Values(q), c.left);
    ExpectConsistent(q);
  }
}

TEST(FlushQueueTest, ChainsComeOutInPushOrder) {
  Msg a(1), b(2), c(3), d(4);
  FlushQueue<SlistLinker> q;
  a.Next = &b;
  b.Next = &c;
  // False means no mark was displaced, so there is no consumer to wake.
  EXPECT_FALSE(q.ChainQueue(&a, &c));
  EXPECT_FALSE(q.ChainQueue(&d));
  std::vector<int> got;
  for (SlistLinker* m = q.Flush(); m; m = m->Next) got.push_back(static_cast<Msg*>(m)->value);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(q.Flush(), nullptr);
}

TEST(FlushQueueTest, MarkProtocol) {
  FlushQueue<SlistLinker> q;
  Msg a(1), b(2);
  EXPECT_TRUE(q.MarkEmpty());
  EXPECT_FALSE(q.MarkEmpty());  // already marked
  EXPECT_TRUE(q.ChainQueue(&a));  // displaced the mark: wake the consumer
  EXPECT_FALSE(q.ChainQueue(&b));  // exactly once
  EXPECT_FALSE(q.UnmarkEmpty());  // a producer pushed onto the mark
  SlistLinker* got = q.Flush();
  ASSERT_EQ(got, &a);
  ASSERT_EQ(got->Next, &b);
  EXPECT_EQ(b.Next, nullptr);  // the mark is never returned
  // Flush left the queue empty, so it can be marked again; the mark can then be taken off just
  // once.
  EXPECT_TRUE(q.MarkEmpty());
  EXPECT_TRUE(q.UnmarkEmpty());
  EXPECT_FALSE(q.UnmarkEmpty());
  EXPECT_EQ(q.Flush(), nullptr);
}

// Producers push numbered messages (some as chains); the consumer must see every message once and
// each producer's messages in its own order. Run under TSan for the memory orderings.
TEST(FlushQueueTest, ManyProducersOneConsumer) {
  constexpr int kProducers = 4, kPerProducer = 20000;
  struct Item : SlistLinker {
    int producer = 0, seq = 0;
  };
  std::vector<std::unique_ptr<Item[]>> items;
  // Allocated before any thread starts and kept until all are joined, so linked items never move
  // or die.
  for (int p = 0; p < kProducers; ++p) items.push_back(std::make_unique<Item[]>(kPerProducer));
  FlushQueue<SlistLinker> q;
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer;) {
        // At i = 0 items 0 to 2 go as a chain, 3 to 6 singly, then 7 to 9 as a chain; at 19999
        // only one item is left, so it goes alone.
        const int len = (i % 7 == 0 && i + 3 <= kPerProducer) ? 3 : 1;
        for (int k = 0; k < len; ++k) {
          items[p][i + k].producer = p;
          items[p][i + k].seq = i + k;
          items[p][i + k].Next = k + 1 < len ? &items[p][i + k + 1] : nullptr;
        }
        // The fields and links are written before this call, since the consumer may read them as
        // soon as it is made. The result is ignored because the consumer polls and never marks.
        q.ChainQueue(&items[p][i], &items[p][i + len - 1]);
        i += len;
      }
      done.fetch_add(1);
    });
  }
  // The sequence number due next from each producer: a lost message shows as a jump, a repeated
  // one as a step back, while producers may interleave freely.
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (total < kProducers * kPerProducer) {
    for (SlistLinker* m = q.Flush(); m; m = m->Next) {
      auto* it = static_cast<Item*>(m);
      ASSERT_EQ(it->seq, next[it->producer]) << "producer " << it->producer;
      ++next[it->producer];
      ++total;
    }
    if (done.load() == kProducers && q.IsIdle() && total < kProducers * kPerProducer) {
      // everything pushed; one last flush picks up the rest
      continue;
    }
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(q.Flush(), nullptr);
}
