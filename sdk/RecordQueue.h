// A multi-producer, single-consumer FIFO of shared records: SDK threads put records in, the main
// thread's per-frame drain takes them out. The hot path is a lock-free bounded ring (no
// allocation per record); when the ring is full, records wait in an overflow list under a mutex
// instead of being lost, up to a hard cap past which a record is dropped with an error line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Log.h"

namespace Tandem {

template <class T>
class RecordQueue {
 public:
  using Record = std::shared_ptr<T>;

  static constexpr size_t kDefaultCapacity = 1024;
  static constexpr size_t kOverflowLimit = 1 << 16;

  // name appears in the log line of a dropped record; capacity is rounded up to a power of two.
  explicit RecordQueue(std::string name, size_t capacity = kDefaultCapacity)
      : m_name(std::move(name)), m_cells(RoundUp(capacity)), m_mask(m_cells.size() - 1) {
    for (size_t i = 0; i < m_cells.size(); ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
  }
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // Any thread. False only when the record had to be dropped (overflow cap reached, logged).
  bool Enqueue(Record record) {
    // While the overflow list holds records, newer ones must queue behind them there.
    if (!m_overflowing.load(std::memory_order_acquire) && TryRing(record)) return true;
    return Overflow(std::move(record));
  }

  // The consumer only. Takes the oldest published record; false when there is none.
  bool TryDequeue(Record& out) {
    size_t pos = m_head.load(std::memory_order_relaxed);
    Cell& cell = m_cells[pos & m_mask];
    size_t seq = cell.sequence.load(std::memory_order_acquire);
    if (seq == pos + 1) {
      m_head.store(pos + 1, std::memory_order_relaxed);
      out = std::move(cell.record);
      cell.record.reset();
      // Hands the cell back to producers one lap ahead.
      cell.sequence.store(pos + m_mask + 1, std::memory_order_release);
      return true;
    }
    // A producer that claimed this cell is still writing it: the overflow list may only hold
    // records newer than that one, so nothing is taken until it is published.
    if (m_tail.load(std::memory_order_acquire) != pos) return false;
    if (!m_overflowing.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(m_overflowMutex);
    if (m_overflow.empty()) return false;
    out = std::move(m_overflow.front());
    m_overflow.pop_front();
    // Cleared under the lock that every overflow push sets it under: a non-empty list always
    // has the flag up.
    if (m_overflow.empty()) m_overflowing.store(false, std::memory_order_release);
    return true;
  }

  // A glance for the consumer and for tests (racy against producers by nature).
  bool IsEmpty() const {
    size_t pos = m_head.load(std::memory_order_relaxed);
    const Cell& cell = m_cells[pos & m_mask];
    return cell.sequence.load(std::memory_order_acquire) != pos + 1 && !m_overflowing.load(std::memory_order_acquire);
  }
  size_t capacity() const { return m_cells.size(); }
  uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

 private:
  struct Cell {
    std::atomic<size_t> sequence{0};
    Record record;
  };

  static size_t RoundUp(size_t n) {
    size_t c = 2;
    while (c < n) c <<= 1;
    return c;
  }

  // Claims the next cell by compare-and-swap on the tail; a cell is free for position pos when
  // its sequence equals pos (the consumer released it), published when it equals pos + 1.
  bool TryRing(Record& record) {
    size_t pos = m_tail.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = m_cells[pos & m_mask];
      size_t seq = cell.sequence.load(std::memory_order_acquire);
      auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.record = std::move(record);
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // full: the cell still holds the record of one lap ago
      } else {
        pos = m_tail.load(std::memory_order_relaxed);
      }
    }
  }

  bool Overflow(Record record) {
    std::lock_guard lock(m_overflowMutex);
    if (m_overflow.size() >= kOverflowLimit) {
      uint64_t n = m_dropped.fetch_add(1, std::memory_order_relaxed) + 1;
      if (n == 1 || n % 1000 == 0)
        engine::Log::Errorf("SDKManager: {} queue holds {} records; {} record(s) dropped", m_name,
                            m_cells.size() + m_overflow.size(), n);
      return false;
    }
    m_overflow.push_back(std::move(record));
    m_overflowing.store(true, std::memory_order_release);
    return true;
  }

  std::string m_name;
  std::vector<Cell> m_cells;
  size_t m_mask;
  alignas(64) std::atomic<size_t> m_tail{0};  // producers
  alignas(64) std::atomic<size_t> m_head{0};  // the consumer
  std::atomic<bool> m_overflowing{false};
  std::atomic<uint64_t> m_dropped{0};
  std::mutex m_overflowMutex;
  std::deque<Record> m_overflow;  // guarded by m_overflowMutex
};

}  // namespace Tandem
