// Lock-free multi-producer hand-off stack that its one consumer empties in a single step, oldest
// first. Owns only the `Newest` pointer; the elements and their links belong to the callers.
#pragma once

#include <atomic>

#include "netlib/SlistLinker.h"

namespace Brindle::List {

// Memory ordering, in one place:
//  - A producer writes the links of its chain with plain stores, then publishes the chain with a
//    release compare-and-swap on `Newest`. Every successful push is a read-modify-write of the same
//    atomic, so all of them form one release sequence.
//  - The consumer takes everything with an acquire exchange. That read synchronizes with every push
//    whose value it (transitively) displaced, so every link it then walks was written before it.
//  - A failed compare-and-swap only reloads the current top, which the producer stores as a plain
//    pointer without reading through it: relaxed suffices there.
//  - MarkEmpty/UnmarkEmpty are acq_rel: they order the consumer's "I am going to sleep" against the
//    producer that displaces the mark and then sets the wake-up event.
// ABA cannot arise: the only removal is the consumer's unconditional exchange, never a compare-
// and-swap against a value derived from an element's link. A producer's compare-and-swap from n
// checks only that n is still the top; if n was flushed and pushed again in between, linking under
// n is still exactly right, because the producer read nothing but n itself.
template <typename T, typename Links = MemberLinks<T>>
class FlushQueue {
 public:
  FlushQueue() = default;
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // One sentinel per element type, never handed out as data.
  static T* EmptyMark() {
    static T mark;
    return &mark;
  }

  // Any thread. Pushes first..last (linked through Next) so that they come out in this order.
  // Returns true when the push displaced the empty mark: the consumer sleeps and must be woken.
  bool ChainQueue(T* first, T* last) {
    // Reverse the chain in place: last -> ... -> first, so the stack holds newest first.
    Links::SetNext(last, nullptr);
    T* prev = nullptr;
    for (T* cur = first; cur != nullptr;) {
      T* next = Links::Next(cur);
      Links::SetNext(cur, prev);
      prev = cur;
      cur = next;
    }
    T* n = m_newest.load(std::memory_order_relaxed);
    do {
      Links::SetNext(first, n);
    } while (!m_newest.compare_exchange_weak(n, last, std::memory_order_release, std::memory_order_relaxed));
    return n == EmptyMark();
  }
  bool ChainQueue(T* node) { return ChainQueue(node, node); }

  // Consumer only. Everything pushed so far, oldest first, ending in null; null when empty.
  T* Flush() {
    // An empty queue is left untouched: a consumer polling it must not pull the line away from
    // producers with a write. (A marked queue is exchanged as usual, which clears the mark.)
    if (m_newest.load(std::memory_order_relaxed) == nullptr) return nullptr;
    T* top = m_newest.exchange(nullptr, std::memory_order_acquire);
    T* mark = EmptyMark();
    T* prev = nullptr;
    for (T* cur = top; cur != nullptr && cur != mark;) {
      T* next = Links::Next(cur);
      Links::SetNext(cur, prev);
      prev = cur;
      cur = next;
    }
    return prev;
  }

  // Consumer only. Replaces an empty top by the mark; true if it did.
  bool MarkEmpty() {
    T* expected = nullptr;
    return m_newest.compare_exchange_strong(expected, EmptyMark(), std::memory_order_acq_rel,
                                            std::memory_order_acquire);
  }

  // Consumer only. Replaces the mark by null; false means a producer already pushed onto the mark
  // and will set the wake-up event.
  bool UnmarkEmpty() {
    T* expected = EmptyMark();
    return m_newest.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel,
                                            std::memory_order_acquire);
  }

  // A racy glance for diagnostics and tests; never a basis for a decision by a producer.
  bool IsMarked() const { return m_newest.load(std::memory_order_acquire) == EmptyMark(); }
  bool IsIdle() const {
    T* t = m_newest.load(std::memory_order_acquire);
    return t == nullptr || t == EmptyMark();
  }

 private:
  std::atomic<T*> m_newest{nullptr};
};

}  // namespace Brindle::List
