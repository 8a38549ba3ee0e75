// FlushQueue post + drain against a mutex-guarded deque doing the same hand-off (the consumer takes
// everything at once in both), with 1, 4 and 8 producers. Reports ns per item and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "netlib/FlushQueue.h"

namespace {

struct Item : Brindle::List::SlistLinker {
  // Stays zero for the whole benchmark. The consumers still add it up, so that each item's memory
  // is really read after the hand-off.
  int64_t value = 0;
};

constexpr int kItemsPerProducer = 100000;

// Times one hand-off of all items and returns nanoseconds per item. `post` runs on the producer
// threads at the same time, `drain` only on the calling thread. `drain` must add the number of
// items it took to `seen`, or the loop below never ends.
template <typename Post, typename Drain>
double RunHandOff(int producers, std::vector<std::unique_ptr<Item[]>>& items, Post post, Drain drain) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      // Producers spin here until all threads exist, so thread creation stays out of the measured
      // time.
      while (!go.load(std::memory_order_acquire)) {
      }
      Item* mine = items[p].get();
      for (int i = 0; i < kItemsPerProducer; ++i) post(&mine[i]);
    });
  }
  const int64_t total = int64_t{producers} * kItemsPerProducer;
  int64_t seen = 0, sum = 0;
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  while (seen < total) drain(seen, sum);
  const auto end = std::chrono::steady_clock::now();
  // Joined after the clock stops, but before returning: `post` refers to a queue in the caller's
  // scope, which must outlive every producer.
  for (auto& t : threads) t.join();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(total);
}

void BM_FlushQueueVsMutexDeque(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Item[]>> items;
  for (int p = 0; p < producers; ++p) items.push_back(std::make_unique<Item[]>(kItemsPerProducer));
  double flushNs = 0, mutexNs = 0;
  int rounds = 0;
  for (auto _ : state) {
    Brindle::List::FlushQueue<Brindle::List::SlistLinker> fq;
    const double f = RunHandOff(
        producers, items, [&](Item* it) { fq.ChainQueue(it); },
        [&](int64_t& seen, int64_t& sum) {
          for (Brindle::List::SlistLinker* m = fq.Flush(); m; m = m->Next) {
            sum += static_cast<Item*>(m)->value;
            ++seen;
          }
        });
    std::mutex mu;
    std::deque<Item*> dq, taken;
    const double m = RunHandOff(
        producers, items,
        [&](Item* it) {
          std::lock_guard lock(mu);
          dq.push_back(it);
        },
        [&](int64_t& seen, int64_t& sum) {
          {
            std::lock_guard lock(mu);
            // `taken` is empty at each swap because the drain clears it at its end. Without that,
            // items already counted would go back into `dq` and be counted again.
            taken.swap(dq);
          }
          for (Item* it : taken) {
            sum += it->value;
            ++seen;
          }
          taken.clear();
        });
    // Only the FlushQueue run is reported as the iteration's time. For example, 50 ns per item
    // with 4 producers gives 50 * 400000 / 1e9 = 0.02 s.
    state.SetIterationTime(f * producers * kItemsPerProducer / 1e9);
    // Best of the rounds: the machine is shared, and the fastest run is the least disturbed one.
    flushNs = rounds == 0 ? f : std::min(flushNs, f);
    mutexNs = rounds == 0 ? m : std::min(mutexNs, m);
    ++rounds;
  }
  state.counters["flushqueue_ns_per_item"] = flushNs;
  state.counters["mutex_deque_ns_per_item"] = mutexNs;
  // Below 1 means FlushQueue was faster.
  state.counters["ratio"] = flushNs / mutexNs;
}
BENCHMARK(BM_FlushQueueVsMutexDeque)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
